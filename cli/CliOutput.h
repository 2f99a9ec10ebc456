#pragma once
// Where rflink's text goes: results on stdout (Russian text, or one JSON
// document per result with --json), notices, progress and the traffic trace
// on stderr, so that a script can read stdout alone.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace cli {

void SetJsonOutput(bool on);
bool JsonOutput();

// Lines for people show control characters as \xNN; JSON escapes them itself.

// A result line for people (ignored with --json).
void PrintLine(const QString& text);
// One JSON document, on one line (ignored without --json).
void PrintJson(const QJsonObject& document);
void PrintJson(const QJsonArray& document);
// Notices and progress, for people watching stderr.
void PrintNotice(const QString& text);
// The failure message on stderr, and with --json also as
// {"error": message, "exitCode": code} on stdout.
void PrintFailure(int exitCode, const QString& message, bool shown = false);
void PrintHelp(const QString& text);

// One line of the traffic trace: local time to the millisecond, ">" for a
// line sent, "<" for a line received.
void PrintTrace(const QString& text, bool sent);

// The exit codes as --help and the man page list them.
QString ExitCodesHelp();

} // namespace cli
