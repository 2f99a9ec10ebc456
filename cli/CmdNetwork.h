#pragma once
// The network step's pieces that the signal poll needs too.

#include "cli/CliSession.h"

#include <QJsonArray>

namespace cli {

// STATE, quiet: whether the base holds a network. No answer: Failure exNoAnswer.
bool CheckNetworkState(TCliSession& session);
// The link test: the table emptied, GETADT, then GETMAP unless GETADT failed;
// the result of the last command sent.
TCommandResult RunLinkTest(TCliSession& session);
// The device table (Session().devices) for JSON results.
QJsonArray DevicesJson();

} // namespace cli
