#pragma once
// Where rflink's text goes: results on stdout (Russian text, or JSON
// documents with --json), notices, progress and the traffic trace on stderr,
// so that a script can read stdout alone.
//
// Every JSON document is one line: {"kind", "subcommand", "time", the run's
// context (port, line, what the subcommand has found so far), its own keys}.
// Results are "result"; a failure ends the run with an "error" document.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace cli {

struct Failure;

void SetJsonOutput(bool on);
bool JsonOutput();
// --quiet: no notices or progress; failures are still told.
void SetQuiet(bool on);
// In a run on one of several ports: the port's name before every line for
// people, so that the runs' lines can be told apart.
void SetLabel(const QString& label);

// The subcommand every document names (empty until one is known: null).
void SetSubcommand(const QString& name);
// A key every later document of the run carries (the port, the line, what
// the subcommand has done so far), so that an error document still says it.
void SetContext(const QString& key, const QJsonValue& value);
// Keys read afresh for every document (the port's line as it stands now);
// nullptr: none.
void SetLiveContext(std::function<QJsonObject()> source);
// The device line sent last: the error document's "command".
void NoteCommandSent(const QString& line);

// Local time with the date, to the millisecond: for people and the trace.
QString HumanTime();
// ISO 8601 with milliseconds and the offset from UTC: for documents.
QString DocumentTime();

// Lines for people show a control character as \xNN (CR, LF and tab as \r,
// \n and \t) and a backslash as \\: the device's own text read back exactly.
QString Printable(const QString& text);
// A document as one line of JSON, U+007F to U+009F escaped as \u00NN too.
QByteArray JsonLine(const QJsonObject& document);

// A result line for people (ignored with --json).
void PrintLine(const QString& text);
// One JSON document of this kind (ignored without --json).
void PrintDocument(const QString& kind, const QJsonObject& fields = {});
// Notices and progress, for people watching stderr (not with --quiet).
void PrintNotice(const QString& text);
// The failure's message on stderr, and with --json its error document.
void PrintFailure(const Failure& failure);
void PrintHelp(const QString& text);

// One line of the traffic trace: date and local time to the millisecond,
// ">" for a line sent, "<" for a line received.
void PrintTrace(const QString& text, bool sent);

// A write to stdout failed (a full disk, a closed pipe): its errno, 0 if none.
int OutputError();

// The exit codes as --help and the man page list them.
QString ExitCodesHelp();

} // namespace cli
