#pragma once
// The line-parameter sweep of the auto-search, without its dialog: the order
// of the combinations of the four line lists, and one try, PING at a
// combination. ops/uStepOps runs the sweep itself.

#include "link/uLineSettings.h"

#include <QList>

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

} // namespace LineSweep
