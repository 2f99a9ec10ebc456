#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The main window as the device link's host: applies each effect the link
// reports to the window's controls, shows its notices as message boxes and
// owns the polling flags (kept in TForm1).

#include "link/uLinkHost.h"

class TForm1;

class TWindowHost : public TLinkHost {
public:
    explicit TWindowHost(TForm1* form) : m_form(form) {}

    TComPort* LinkPort() override;
    void Notify(TNoticeKind kind, const QString& text) override;
    void ReturnToPortStep(bool processEventsFirst) override;
    void BannerReceived(const QString& banner) override;
    void LineFormatReported(int dataBits, int stopBits, int parity) override;
    void NetworkSearchEnded() override;
    void NetworkStateReported(bool mapped) override;
    void SubscriberLevel(int row, std::optional<int> levelDb) override;
    void DeviceRowChanged(int row, const QStringList& cells) override;
    void DeviceRowsCleared() override;
    bool SignalReplyReceived() const override;
    void SetSignalReplyReceived(bool on) override;
    ThRSSI* SignalThread() const override;
    void SetSignalThread(ThRSSI* thread) override;

private:
    TForm1* m_form;
};

// The window registers itself as the link's host while it exists.
void RegisterWindowHost(TForm1* form);
void UnregisterWindowHost();
