/*
 * Builds the program's text and JSON output and sends it to stdout or stderr through one write
 * loop. File-level state set by the setters (mode, label, context, last command) shapes later
 * output, so those calls must come before the printing they are to affect. PrintDocument merges
 * that state into a single JSON line, and PrintFailure builds on it for errors. The first failed
 * stdout write is remembered, asks the run to stop and silences later stdout output, while stderr
 * stays usable.
 */
#include "cli/CliOutput.h"

#include "cli/CliOptions.h"
#include "cli/CliSignals.h"
#include "link/uPrintable.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace cli {

namespace {
bool g_json = false;
bool g_quiet = false;
QString g_label;
QString g_subcommand;
QString g_lastCommand;
QJsonObject g_context;
std::function<QJsonObject()> g_liveContext;
// Set by a failed stdout write and not cleared here; zero means stdout still works.
int g_outputError = 0;

// Loops because one write may take only part of the bytes. The nested call for stderr cannot
// recurse further, since a stderr failure returns before reaching it.
void writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
#ifdef Q_OS_WIN
        // The cap keeps the count within the int that _write returns; the rest goes out on later
        // turns.
        const int n = ::_write(fd, p, unsigned(std::min<qsizetype>(left, 1 << 30)));
#else
        const ssize_t n = ::write(fd, p, size_t(left));
#endif
        // A signal arrived before any byte was written, so p and left still hold and the same
        // write is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (fd != STDOUT_FILENO)
                return; // stderr has no one else to tell
            // A return of 0 sets no errno, so EIO keeps the value nonzero, as writeStdout's test
            // needs. It is stored before RequestStop, whose handler runs at once.
            g_outputError = n < 0 ? errno : EIO;
            if (g_outputError == EPIPE) {
                // A closed pipe ends the run like the signal itself: 128 + 13 gives exit code 141.
                RequestStop(SIGPIPE);
            } else {
                const QByteArray text =
                    QStringLiteral("rflink: стандартный вывод: запись не удалась — %1\n")
                        .arg(QString::fromLocal8Bit(std::strerror(g_outputError)))
                        .toUtf8();
                writeAll(STDERR_FILENO, text);
                // Signal 0 makes CheckInterruptedOrFailed report a failed output, already shown,
                // instead of an interruption.
                RequestStop(0);
            }
            return;
        }
        p += n;
        left -= n;
    }
}

void writeStdout(const QByteArray& bytes)
{
    // Once stdout has failed, what follows would fail the same way.
    if (!g_outputError)
        writeAll(STDOUT_FILENO, bytes);
}

QString labelled(const QString& text)
{
    return g_label.isEmpty() ? text : g_label + QStringLiteral(": ") + text;
}

QJsonValue orNull(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

// An explicit reason wins over the exit code. Without one, 130 gives "interrupted", as does any
// other unlisted code above 128.
QString failureCode(const Failure& f)
{
    if (!f.reason.isEmpty())
        return f.reason;
    switch (f.code) {
    case exRefused: return QStringLiteral("refused");
    case exUsage: return QStringLiteral("bad-argument");
    case exPortFailed: return QStringLiteral("port-failed");
    case exNoAnswer: return QStringLiteral("timeout");
    default: return f.code > 128 ? QStringLiteral("interrupted") : QStringLiteral("failed");
    }
}
} // namespace

void SetJsonOutput(bool on) { g_json = on; }
bool JsonOutput() { return g_json; }
void SetQuiet(bool on) { g_quiet = on; }
void SetLabel(const QString& label) { g_label = label; }
void SetSubcommand(const QString& name) { g_subcommand = name; }
// A repeated key replaces its old value; the session's destructor relies on this to leave the
// port's last state for the error document.
void SetContext(const QString& key, const QJsonValue& value) { g_context.insert(key, value); }
// The session's source captures the session, so it must be reset before that object is gone.
void SetLiveContext(std::function<QJsonObject()> source) { g_liveContext = std::move(source); }
void NoteCommandSent(const QString& line) { g_lastCommand = line; }

QString HumanTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString DocumentTime()
{
    // With its offset from UTC, so that logs from several places compare.
    const QDateTime local = QDateTime::currentDateTime();
    // Qt prints no offset for plain local time; a fixed offset keeps the same clock reading and
    // adds, say, +03:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Text from the device is data: a control character in it (an escape
// sequence, a carriage return) must not drive the engineer's terminal, and a
// backslash is doubled so that "\x1b" sent by the device stays told apart.
QString Printable(const QString& text) { return PrintableText(text, TPrintable::Reversible); }

QByteArray JsonLine(const QJsonObject& document)
{
    // Qt leaves DEL and the C1 controls as they are; valid JSON, but a
    // terminal acts on them and some readers refuse them. In UTF-8 they are
    // 0x7F and 0xC2 0x80…0x9F, and 0xC2 never continues a character.
    const QByteArray in = QJsonDocument(document).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(in.size() + 1);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto b = uchar(in[i]);
        // At the last byte the 0 fails the range test below, so nothing is read past the end.
        const auto next = i + 1 < in.size() ? uchar(in[i + 1]) : 0;
        if (b == 0x7f) {
            out += "\\u007f";
        } else if (b == 0xc2 && next >= 0x80 && next <= 0x9f) {
            out += QStringLiteral("\\u%1").arg(next, 4, 16, QLatin1Char('0')).toLatin1();
            ++i;
        } else {
            out += char(b);
        }
    }
    return out + '\n';
}

void PrintLine(const QString& text)
{
    // The newline is added after escaping, or it would be printed as \n.
    if (!g_json)
        writeStdout((Printable(labelled(text)) + QLatin1Char('\n')).toUtf8());
}

void PrintDocument(const QString& kind, const QJsonObject& fields)
{
    if (!g_json)
        return;
    // Later inserts replace earlier ones: stored context, live context, the caller's fields, then
    // kind, subcommand and time.
    QJsonObject document = g_context;
    const auto add = [&document](const QJsonObject& keys) {
        for (auto it = keys.begin(); it != keys.end(); ++it)
            document.insert(it.key(), it.value());
    };
    if (g_liveContext)
        add(g_liveContext());
    add(fields);
    document.insert(QStringLiteral("kind"), kind);
    document.insert(QStringLiteral("subcommand"), orNull(g_subcommand));
    document.insert(QStringLiteral("time"), DocumentTime());
    writeStdout(JsonLine(document));
}

void PrintNotice(const QString& text)
{
    if (!g_quiet)
        writeAll(
            STDERR_FILENO,
            (Printable(QStringLiteral("rflink: ") + labelled(text)) + QLatin1Char('\n')).toUtf8());
}

void PrintFailure(const Failure& f)
{
    // A closed pipe is the reader's choice: nothing to tell.
    if (OutputError() == EPIPE)
        return;
    // shown silences only this stderr message; documented, tested below, silences only the JSON
    // document.
    if (!f.message.isEmpty() && !f.shown)
        writeAll(STDERR_FILENO,
                 (Printable(QStringLiteral("rflink: ") + labelled(f.message)) + QLatin1Char('\n'))
                     .toUtf8());
    if (f.documented)
        return;
    // An absent command falls back to the last line sent, while one present but empty becomes
    // null. An errno of 0 is also null.
    QJsonObject error{{QStringLiteral("error"), f.message},
                      {QStringLiteral("code"), failureCode(f)},
                      {QStringLiteral("exitCode"), int(f.code)},
                      {QStringLiteral("command"), orNull(f.command.value_or(g_lastCommand))},
                      {QStringLiteral("errno"), f.error ? QJsonValue(f.error) : QJsonValue()}};
    // Fields override context in PrintDocument, so the nulls are added only for keys neither
    // context has. A failure before any port is known thus still carries both keys.
    const QJsonObject live = g_liveContext ? g_liveContext() : QJsonObject();
    for (const char* key : {"port", "line"})
        if (!g_context.contains(QLatin1String(key)) && !live.contains(QLatin1String(key)))
            error.insert(QLatin1String(key), QJsonValue());
    PrintDocument(QStringLiteral("error"), error);
}

void PrintHelp(const QString& text) { writeStdout(text.toUtf8()); }

void PrintTrace(const QString& text, bool sent)
{
    // Neither quiet nor JSON mode suppresses the trace.
    writeAll(STDERR_FILENO,
             (Printable(labelled(HumanTime() +
                                 (sent ? QStringLiteral(" > ") : QStringLiteral(" < ")) + text)) +
              QLatin1Char('\n'))
                 .toUtf8());
}

int OutputError() { return g_outputError; }

QString ExitCodesHelp()
{
    return QStringLiteral("Коды завершения:\n"
                          "  0    выполнено\n"
                          "  1    устройство ответило, но отказало или сообщило о неудаче; "
                          "запись в stdout не удалась\n"
                          "  2    неверный вызов (ошибка в параметрах)\n"
                          "  3    порт не открыт или отказал (причина и подсказка в stderr)\n"
                          "  4    нет ответа за время ожидания\n"
                          "  5    commission: связь или уровень абонентов не те, что требовались\n"
                          "  130  прервано (Ctrl-C); 129 — SIGHUP, 141 — SIGPIPE, 143 — SIGTERM\n");
}

} // namespace cli
