#pragma once
// Trace log. Its sink is empty in this program: the calls stay in place so a
// sink can be attached without touching the callers.
#include <QString>

bool OpenTraceLog();
void CloseTraceLog();
void WriteTraceLog(const QString& line, bool flag1, bool flag2);
