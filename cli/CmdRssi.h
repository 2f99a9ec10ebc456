#pragma once
// The signal poll's pieces that a whole commissioning run needs too.

#include "cli/CliSession.h"

#include <QJsonArray>

namespace cli {

struct TPollCounts {
    int sent = 0;
    int answers = 0;
    int misses = 0;
};

// Polls the subscribers of the device table in turn, as the signal button
// does: polls requests (0: until Ctrl-C), or for forMs; records: a "sample"
// or "miss" JSON record each (a line for people in any case). The thread is
// stopped and gone on return.
TPollCounts PollSubscribers(TCliSession& session, int polls, qint64 forMs, bool records);
// Each polled subscriber's statistics, a line each, for people.
void PrintSignalSummary();

// Every polled subscriber's statistics, as the signal history keeps them.
QJsonArray SignalSummaryJson();

} // namespace cli
