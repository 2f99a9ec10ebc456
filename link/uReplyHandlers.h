#pragma once
#include <QString>

// Recognises a received line (as received, untrimmed) and runs its handler.
void DispatchReply(const QString& line);
