#include "cli/CliOutput.h"

#include "link/uPrintable.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cstdio>

namespace cli {

namespace {
bool g_json = false;

// Text from the device is data: a control character in it (an escape
// sequence, a carriage return) must not drive the engineer's terminal.
void write(std::FILE* f, const QString& text)
{
    const QByteArray bytes = PrintableText(text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}
} // namespace

void SetJsonOutput(bool on) { g_json = on; }
bool JsonOutput() { return g_json; }

void PrintLine(const QString& text)
{
    if (!g_json)
        write(stdout, text);
}

void PrintJson(const QJsonObject& document)
{
    if (g_json)
        write(stdout, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
}

void PrintJson(const QJsonArray& document)
{
    if (g_json)
        write(stdout, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
}

void PrintNotice(const QString& text) { write(stderr, QStringLiteral("rflink: ") + text); }

void PrintFailure(int exitCode, const QString& message, bool shown)
{
    if (!message.isEmpty() && !shown)
        PrintNotice(message);
    PrintJson(
        QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("exitCode"), exitCode}});
}

void PrintHelp(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void PrintTrace(const QString& text, bool sent)
{
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    write(stderr, time + (sent ? QStringLiteral(" > ") : QStringLiteral(" < ")) + text);
}

QString ExitCodesHelp()
{
    return QStringLiteral("Коды завершения:\n"
                          "  0    выполнено\n"
                          "  1    устройство ответило, но отказало или сообщило о неудаче\n"
                          "  2    неверный вызов (ошибка в параметрах)\n"
                          "  3    порт не открыт или отказал (причина и подсказка в stderr)\n"
                          "  4    нет ответа за время ожидания\n"
                          "  130  прервано (Ctrl-C); 143 — сигналом SIGTERM\n");
}

} // namespace cli
