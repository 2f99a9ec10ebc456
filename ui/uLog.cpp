/*
 * Discards trace lines; opening reports success, so callers carry on.
 */
#include "ui/uLog.h"

bool OpenTraceLog() { return true; }
void CloseTraceLog() {}
void WriteTraceLog(const QString&, bool, bool) {}
