#pragma once
// The line-parameter sweep of the auto-search, without its dialog: the order
// of the combinations of the four line lists, and one try, PING at a
// combination. ops/uStepOps runs the sweep itself.

#include "link/uLineSettings.h"

#include <QList>
#include <functional>

class TComPort;

// True at start-up; a sweep clears it, a stop request sets it.
extern bool AbortSearch;

namespace LineSweep {

// Every combination in the order tried, outermost first: data bits from the
// last entry down, then parity and stop bits, the baud rate innermost.
QList<TLineMode> Modes();

enum class TryOutcome { NoAnswer, Answered, PortLost };

// One try on the open port: moved to the mode, then PING with a 1000 ms
// wait and no box. PortLost: the port was found closed, i.e. the failure
// recovery has run while other handlers had their turn. A failing close or
// open throws EComPort.
TryOutcome SearchTry(TComPort& port, const TLineMode& mode);

// A combination as indexes into the line lists (LineSettings).
struct TLineChoice {
    int dataBits;
    int parity;
    int stopBits;
    int baudRate;
};
TryOutcome SearchTry(TComPort& port, const TLineChoice& choice);
// Calls tryAt for each combination in turn and stops at the first outcome
// other than NoAnswer, or after the try during which AbortSearch went up.
TryOutcome Sweep(const std::function<TryOutcome(const TLineChoice&)>& tryAt);
// Sets the port's four line values to the choice (on a closed port).
void ApplyChoice(TComPort& port, const TLineChoice& choice);

} // namespace LineSweep
