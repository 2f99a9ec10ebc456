#pragma once
// The command line's host of the device link: the port it opened, notices
// on stderr in place of the wizard's boxes, the trace, and the failure. What
// the replies did the subcommands read from the session (Session()).

#include "link/uLinkHost.h"

#include <QString>
#include <functional>
#include <optional>

class TComPort;

namespace cli {

class TCliHost : public TLinkHost {
public:
    TComPort* Port = nullptr;
    bool Trace = false;

    // --- what the engine reported
    bool PortFailed = false; // the failure recovery ran
    QString FailureText;     // the failure's notice
    QString FailureReason;   // its document code: "unplugged" or "port-failed"
    int FailureErrno = 0;    // the system's errno in it, 0 if none
    QString LastSent;        // the line sent last
    QString LastNotice;      // the last notice, for the JSON result

    // Called for every line traced (sent or received) and for every level.
    std::function<void(const QString& text, bool sent)> OnTraced;
    std::function<void(int row, std::optional<int> levelDb)> OnLevel;
    std::function<void()> OnPortFailure;

    // TLinkHost
    TComPort* LinkPort() override { return Port; }
    void Notify(TNoticeKind kind, const QString& text) override;
    void ReturnToPortStep(bool processEventsFirst) override;
    void Traced(const QString& text, bool newParagraph, bool bold) override;
    void SubscriberLevel(int row, std::optional<int> levelDb) override;
    bool SignalReplyReceived() const override { return m_signalReply; }
    void SetSignalReplyReceived(bool on) override { m_signalReply = on; }
    ThRSSI* SignalThread() const override { return m_signalThread; }
    void SetSignalThread(ThRSSI* thread) override { m_signalThread = thread; }

private:
    bool m_signalReply = false;
    ThRSSI* m_signalThread = nullptr;
};

} // namespace cli
