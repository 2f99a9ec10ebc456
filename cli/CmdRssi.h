#pragma once
// The signal poll's pieces that a whole commissioning run needs too.

#include <QJsonArray>

namespace cli {

// Every polled subscriber's statistics, as the signal history keeps them.
QJsonArray SignalSummaryJson();

} // namespace cli
