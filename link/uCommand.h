#pragma once
// The send-and-wait engine: one command at a time, traced into the traffic
// log, completed by the reply handlers resetting PendingCommand.

#include <QByteArray>
#include <QString>

class QTextDocument;

enum TCommandKind : unsigned char {
    ckNone = 0,
    ckVersion = 1,
    ckNetSearch = 2,
    ckAddressTable = 3,
    ckLinkMap = 4,
    ckNetState = 5,
    ckRaw = 6,
    ckSetLineParams = 7,
    ckPing = 8,
    ckSignal = 9,
};

enum TCommandResult : unsigned char {
    crDone = 0,
    crBusy = 1,
    crWriteFailed = 2,
    crTimedOut = 3,
    crPortClosed = 4,
};

// The command in progress; UI thread only.
extern TCommandKind PendingCommand;

TCommandResult SendCommand(const QString& text, TCommandKind kind, quint32 timeoutMs, bool quiet);
void TraceToTerminal(const QString& text, bool newParagraph, bool bold);
void HandlePortFailure(const QString& message);
// The parts of that recovery after its error box, shared with the signal
// poll's own recovery: close the failed port (a failing close is ignored);
// PendingCommand reset, the wizard back on the closed port step, the ports
// listed anew after a 100 ms pause.
void CloseFailedPort();
void ReturnToPortStep(bool processMessagesFirst);
// True while HandlePortFailure is running (its error box may be open), so that
// code reached from inside it can tell that the failure is already reported.
bool PortFailureBeingHandled();

// The one traffic log of the run; exists from start-up.
QTextDocument* TrafficLog();

// Set once the application has been asked to end: waits give up at once.
bool ApplicationTerminated();
void SetApplicationTerminated(bool on);

// Single-byte wire text (code page 1251) to and from the program's text.
QByteArray ToWire(const QString& text);
QString FromWire(const QByteArray& bytes);
