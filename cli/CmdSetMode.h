#pragma once
// The line-mode step's write, which a whole commissioning run makes too.

#include "cli/CliSession.h"

namespace cli {

// SET_COMM_PAR with the mode, the port moved to it, PING; what happened in
// the documents' keys (mode, template, sent, confirmed, pingAnswered).
// Not confirmed or no PONG: Failure exNoAnswer; the port lost: exPortFailed.
// templateArg: the --template given, empty when chosen by hand.
void WriteTheMode(TCliSession& session, const LineMode& mode, const QString& templateArg,
                  quint32 wait);

} // namespace cli
