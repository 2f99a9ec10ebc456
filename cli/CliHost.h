#pragma once
// The command line's host of the device link: the port it opened, notices
// on stderr in place of the wizard's boxes, the trace, and a record of every
// reply effect for the subcommand to read back once its command has ended.

#include "link/uLinkHost.h"
#include "link/uSession.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class TComPort;

namespace cli {

class TCliHost : public TLinkHost {
public:
    TComPort* Port = nullptr;
    bool Trace = false;

    // --- what the replies and the engine reported
    QString Banner;             // the banner line, empty until one came
    bool PortFailed = false;    // the failure recovery ran
    QString FailureText;        // the failure's notice
    QString LastNotice;         // the last notice, for the JSON result
    std::optional<bool> Mapped; // the last network state
    bool SearchEnded = false;   // "End." of a network search
    int ReportedDataBits = 0;   // the last PONG's format (0: none yet)
    int ReportedStopBits = 0;
    int ReportedParity = 0;

    // Called for every line traced (sent or received) and for every level.
    std::function<void(const QString& text, bool sent)> OnTraced;
    std::function<void(int row, std::optional<int> levelDb)> OnLevel;
    std::function<void()> OnPortFailure;

    void ClearRows();

    // TLinkHost
    TComPort* LinkPort() override { return Port; }
    void Notify(TNoticeKind kind, const QString& text) override;
    void ReturnToPortStep(bool processEventsFirst) override;
    void Traced(const QString& text, bool newParagraph, bool bold) override;
    void BannerReceived(const QString& text) override;
    void LineFormatReported(int dataBits, int stopBits, int parity) override;
    void NetworkSearchEnded() override { SearchEnded = true; }
    void NetworkStateReported(bool mapped) override { Mapped = mapped; }
    void SubscriberLevel(int row, std::optional<int> levelDb) override;
    bool SignalReplyReceived() const override { return m_signalReply; }
    void SetSignalReplyReceived(bool on) override { m_signalReply = on; }
    ThRSSI* SignalThread() const override { return m_signalThread; }
    void SetSignalThread(ThRSSI* thread) override { m_signalThread = thread; }

    // The device table the replies filled (Session().devices).
    int RowCount() const;
    QString Cell(int row, int column) const;

private:
    bool m_signalReply = false;
    ThRSSI* m_signalThread = nullptr;
};

} // namespace cli
