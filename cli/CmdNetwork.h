#pragma once
// The network step's pieces that the signal poll and a whole commissioning
// run need too.

#include "cli/CliSession.h"

#include <QJsonArray>

namespace cli {

// STATE, quiet: whether the base holds a network. No answer: Failure exNoAnswer.
bool CheckNetworkState(TCliSession& session);
// The link test: the table emptied, GETADT, then GETMAP unless GETADT failed;
// the result of the last command sent.
TCommandResult RunLinkTest(TCliSession& session);
// RECONF with its progress on stderr: whether the base holds a network
// once it has ended. Unanswered: the table so far, Failure exNoAnswer.
bool SearchTheNetwork(TCliSession& session, int waitMs);
// The device table (Session().devices) for people, as step 4 shows it.
void PrintDeviceTable();
// The device table (Session().devices) for JSON results.
QJsonArray DevicesJson();

} // namespace cli
