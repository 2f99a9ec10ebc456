#include "link/uReplyHandlers.h"

void DispatchReply(const QString&) {}
