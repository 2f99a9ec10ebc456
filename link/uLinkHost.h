#pragma once
// What the device link needs from whoever drives it: the port, a way to tell
// the user, and a place for each effect of a reply. The front end registers
// one host; before that and after it is gone a host that does nothing stands
// in, so the link never reaches for a window.
//
// Every call is synchronous, made on the UI thread at the very point of the
// link's work where its effect belongs: a host that runs a modal loop inside
// a call (a message box) runs it there, with the link waiting, exactly as the
// effects are ordered.

#include <QString>
#include <QStringList>
#include <optional>

class TComPort;
class ThRSSI;

enum TNoticeKind : unsigned char { nkInfo = 0, nkWarning = 1, nkError = 2 };

class TLinkHost {
public:
    virtual ~TLinkHost() = default;

    // The serial port the link works on; none means "closed".
    virtual TComPort* LinkPort() { return nullptr; }

    // In place of a message box: returns once the user has seen it.
    virtual void Notify(TNoticeKind kind, const QString& text)
    {
        (void)kind;
        (void)text;
    }

    // The front end's half of the failure recovery, after PendingCommand has
    // been reset: back to the closed port step and its port list. With
    // processEventsFirst, pending events run before the list is refreshed.
    virtual void ReturnToPortStep(bool processEventsFirst) { (void)processEventsFirst; }

    // A line went into the traffic log (sent ones bold, each in a new paragraph).
    virtual void Traced(const QString& text, bool newParagraph, bool bold)
    {
        (void)text;
        (void)newParagraph;
        (void)bold;
    }

    // --- one call per effect of a reply
    // The base identified itself with this banner line. May throw EComPort
    // when it asks the port whether it is still open; the link handles that
    // as a port failure.
    virtual void BannerReceived(const QString& banner) { (void)banner; }
    // The base reported its line format (PONG): data bits 5..8, stop bits
    // 1 or 2, parity 0 none, 1 odd, 2 even.
    virtual void LineFormatReported(int dataBits, int stopBits, int parity)
    {
        (void)dataBits;
        (void)stopBits;
        (void)parity;
    }
    // The base's network search has ended (END).
    virtual void NetworkSearchEnded() {}
    // The base holds a network (mapped) or not.
    virtual void NetworkStateReported(bool mapped) { (void)mapped; }
    // A polled subscriber's level, found in row; no level means no link.
    virtual void SubscriberLevel(int row, std::optional<int> levelDb)
    {
        (void)row;
        (void)levelDb;
    }
    // The device table (Session().devices) changed: row now holds cells,
    // every row before it exists.
    virtual void DeviceRowChanged(int row, const QStringList& cells)
    {
        (void)row;
        (void)cells;
    }
    // The device table was emptied.
    virtual void DeviceRowsCleared() {}

    // --- the polling flags, owned by the front end
    virtual bool SignalReplyReceived() const { return false; }
    virtual void SetSignalReplyReceived(bool on) { (void)on; }
    virtual ThRSSI* SignalThread() const { return nullptr; }
    virtual void SetSignalThread(ThRSSI* thread) { (void)thread; }
};

// The registered host, or the one that does nothing. UI thread only.
TLinkHost& LinkHost();
// Registers host (nullptr: back to the one that does nothing). The caller
// keeps ownership and unregisters it before it goes.
void SetLinkHost(TLinkHost* host);
