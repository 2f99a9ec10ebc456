#pragma once
#include "link/uProtocol.h"

#include <QString>
#include <optional>

// Recognises a received line (as received, untrimmed) and runs its handler.
void DispatchReply(const QString& line);

// The line format of the last PONG that answered a PING; whoever pings to
// learn it clears it first.
std::optional<Protocol::PongReply>& ReportedLineFormat();
