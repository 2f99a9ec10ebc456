#pragma once
// The device work of steps 2–4, once, for every front end: each operation
// sends its commands through the engine, judges the replies, moves the port
// where the step does and records what happened in Session(). The front end
// keeps its controls and says what it shows around each call; boxes come
// from the engine's notices as for any command.
//
// Every operation waits in the event loop (other handlers run meanwhile,
// the failure recovery among them). UI thread only.

#include "link/uCommand.h"
#include "link/uLineSettings.h"

#include <QString>
#include <optional>

class TComPort;

namespace StepOps {

// ---- step 2: identification

// GETVER, quiet, on a port just opened: the session's identification starts
// over, and a banner within the wait identifies the base at once.
TCommandResult IdentifyBase(quint32 waitMs = 1000);
// GETVER once more, quiet (the sweep has found the mode).
TCommandResult AskVersion(quint32 waitMs = 1000);

// The front end's part in the sweep: what it shows of each try, and where
// it tells the outcome before the port is moved.
class TSweepView {
public:
    virtual ~TSweepView() = default;
    // Try number (from 1) of total is about to go out at mode; false stops
    // the sweep before it.
    virtual bool Trying(const TLineMode& mode, int number, int total) = 0;
    // The tries are over: found at mode, or not found (mode: the settings
    // the port goes back to). Boxes go here; the port is moved afterwards.
    virtual void Ended(bool found, const TLineMode& mode)
    {
        (void)found;
        (void)mode;
    }
};

enum class TSweepOutcome : unsigned char {
    Found,    // the port runs at the mode that answered
    NotFound, // every try unanswered, or the stop request; the port back as before
    PortLost, // the port failed or was found closed; the failure recovery has run
    Stopped,  // the view or the program's end stopped it; the port as the last try left it
};

struct TSweepResult {
    TSweepOutcome outcome = TSweepOutcome::NotFound;
    TLineMode mode; // found, or the one the port went back to
};

// The auto-search on the open port: every combination of the line lists in
// turn, PING at each, until the base answers or AbortSearch goes up. The
// mode found is the baud rate that answered with the data bits, stop bits
// and parity the PONG reported.
TSweepResult SweepLineModes(TComPort& port, TSweepView& view);

QString SweepFoundText();
QString SweepFailedText();

// ---- step 3: the line mode

enum class TWriteOutcome : unsigned char {
    NotSent,         // refused before it reached the base (closed, busy, write failed)
    NotConfirmed,    // no SET_COMM_PAR_OK in time, or the wait cut off by the end
    PortLost,        // the port failed following the mode or during the check
    Confirmed,       // the base confirmed, and answered PING at the new mode
    ConfirmedNoPong, // confirmed, the port follows, but PING went unanswered
};

struct TWriteResult {
    TWriteOutcome outcome = TWriteOutcome::NotSent;
    TCommandResult result = crPortClosed; // of the last command sent
    QString command;                      // the SET_COMM_PAR line
};

// SET_COMM_PAR (the engine tells the user why it failed), then the port
// moved to the mode and PING, quiet. templateName: as the step names it,
// empty when chosen by hand.
TWriteResult WriteLineMode(TComPort& port, const TLineMode& mode, const QString& templateName,
                           quint32 waitMs = 1000);

QString ModeAcceptedText();
QString ModeNotAnsweredText();

// ---- step 4: the network

struct TNetworkState {
    TCommandResult result = crPortClosed;
    std::optional<bool> mapped; // none when no state line came
};
// STATE, quiet.
TNetworkState ReadNetworkState(quint32 waitMs = 1000);

struct TLinkTest {
    TCommandResult result = crPortClosed; // of the last command sent
    bool linkMapAsked = false;            // GETADT ended, GETMAP went out
};
// The device table emptied, then GETADT and, once it has ended, GETMAP.
TLinkTest TestLinks(quint32 waitMs = 1000);

// The device table emptied, then RECONF; "End." or the wait ends it.
TCommandResult SearchNetwork(quint32 waitMs = 120000);

// Empties Session().devices and tells the front end.
void ClearDevices();

} // namespace StepOps
