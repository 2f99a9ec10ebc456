#pragma once
// The port step's identification, which a whole commissioning run makes too.

#include "cli/CliSession.h"

namespace cli {

// GETVER on the open port; with search, when no banner comes, the sweep and
// GETVER once more. The banner, or Failure exNoAnswer; "searched" and
// "banner" in the documents' keys.
QString IdentifyTheBase(TCliSession& session, bool search, quint32 wait, bool* searched = nullptr);

} // namespace cli
