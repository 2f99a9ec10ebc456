#pragma once
// The line-parameter sweep of the auto-search, without its dialog: every
// combination of the four line lists in turn, PING at each, until the base
// answers. The dialog shows each combination while it is tried.

#include <functional>

class TComPort;

// True at start-up; a sweep clears it, a stop request sets it.
extern bool AbortSearch;

namespace LineSweep {

// A combination as indexes into the line lists (LineSettings).
struct TLineChoice {
    int dataBits;
    int parity;
    int stopBits;
    int baudRate;
};

enum class TryOutcome { NoAnswer, Answered, PortLost };

// One try on the open port: closed, set to the choice and opened again, then
// PING with a 1000 ms wait and no box. PortLost: the port was found closed,
// i.e. the failure recovery has run while other handlers had their turn.
// A failing close or open throws EComPort.
TryOutcome SearchTry(TComPort& port, const TLineChoice& choice);

// Walks every combination, outermost first: data bits from the last entry
// down, then parity and stop bits, the baud rate innermost; calls tryAt for
// each and stops at the first outcome other than NoAnswer, or after the try
// during which AbortSearch went up.
TryOutcome Sweep(const std::function<TryOutcome(const TLineChoice&)>& tryAt);

// Sets the port's four line values to the choice (on a closed port).
void ApplyChoice(TComPort& port, const TLineChoice& choice);

} // namespace LineSweep
