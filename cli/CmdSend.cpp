// rflink send: the terminal's "Передать" — the text written as it is sent
// there (with "Прямая передача": behind "SEND "), not awaited; every line
// received is printed until the line has been quiet for the wait.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "link/uProtocol.h"
#include "link/uRxLineBuffer.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

namespace cli {

namespace {
const int kDefaultQuietMs = 1000;

// The line goes out in the device's code page; a character it lacks would
// go out as a substitute byte with nothing said, so it is refused here.
void checkWireText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString c = text.mid(i, 1);
        if (c.at(0).isSurrogate() || FromWire(ToWire(c)) != c)
            throw Failure{exUsage,
                          QStringLiteral("текст: знак U+%1 (место %2) не передать в кодировке "
                                         "устройства windows-1251 (или аргумент не в UTF-8); "
                                         "байты как есть — --hex")
                              .arg(QStringLiteral("%1")
                                       .arg(c.at(0).unicode(), 4, 16, QLatin1Char('0'))
                                       .toUpper())
                              .arg(i + 1)};
    }
}

// "53 54 41 54 45" (blanks optional) to the text that goes out as these bytes.
QString hexText(const QString& text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    static const QRegularExpression hexRe(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!hexRe.match(digits).hasMatch())
        throw Failure{exUsage, QStringLiteral("--hex: ожидаются пары шестнадцатеричных цифр, "
                                              "например \"53 54 41 54 45\"; указано \"%1\"")
                                   .arg(text)};
    const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    const QString decoded = FromWire(bytes);
    if (ToWire(decoded) != bytes)
        throw Failure{exUsage, QStringLiteral("--hex: эти байты не передать через кодировку "
                                              "устройства windows-1251")};
    return decoded;
}

// The link's own notice of a line cut at its bound, as it traces it.
std::optional<int> droppedNotice(const QString& traced)
{
    static const QRegularExpression re(
        QStringLiteral("^\\[отброшено байт без конца строки: (\\d+)\\]$"));
    const auto m = re.match(traced);
    // Only while the line just taken was cut: a device may send these words.
    if (!m.hasMatch() || RxLineBuffer.DroppedFromLine() != m.captured(1).toLongLong())
        return std::nullopt;
    return m.captured(1).toInt();
}
} // namespace

int RunSend(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser, QStringLiteral(
                         "Передать текст базовому устройству, как терминал с «Прямая передача» "
                         "(SEND и текст), и вывести все принятые строки, пока линия не замолчит на "
                         "время --wait. С --raw текст передаётся без SEND, как есть."));
    CommonOptions common;
    common.AddTo(parser, QString());
    QCommandLineOption wait(QStringLiteral("wait"),
                            QStringLiteral("Тишина на линии, после которой приём закончен, мс; по "
                                           "умолчанию 1000."),
                            QStringLiteral("мс"));
    QCommandLineOption raw(QStringLiteral("raw"),
                           QStringLiteral("Текст без SEND впереди (команда самой базе)."));
    QCommandLineOption hex(QStringLiteral("hex"),
                           QStringLiteral("Текст — байты в шестнадцатеричном виде, например \"53 "
                                          "54 41 54 45\"."));
    parser.addOption(wait);
    parser.addOption(raw);
    parser.addOption(hex);
    parser.addPositionalArgument(QStringLiteral("текст"), QStringLiteral("Что передать."));
    ParseOrFail(parser, arguments);

    QString text = parser.positionalArguments().join(QLatin1Char(' '));
    if (text.isEmpty())
        throw Failure{exUsage, QStringLiteral("не указан текст для передачи")};
    if (parser.isSet(hex))
        text = hexText(text);
    else
        checkWireText(text);
    const int quietMs = parser.isSet(wait) ? ReadNumber(parser, QStringLiteral("wait"), 1, 3600000)
                                           : kDefaultQuietMs;

    TCliSession session(ReadCommon(parser, common));
    TCliHost& host = session.Host();
    session.Open();

    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QStringList received;
    QJsonArray truncated;
    host.OnTraced = [&](const QString& line, bool sent) {
        if (sent)
            return;
        quiet.start(quietMs);
        // Said by the link, not by the device: in a key of its own, about
        // the line that follows it.
        if (const auto dropped = droppedNotice(line)) {
            truncated.append(QJsonObject{{QStringLiteral("line"), int(received.size())},
                                         {QStringLiteral("droppedBytes"), *dropped}});
            PrintNotice(line);
            return;
        }
        received << line;
        PrintLine(line);
    };
    host.OnPortFailure = [&] { loop.quit(); };
    session.OnInterrupt = [&] { loop.quit(); };

    const QString line = parser.isSet(raw) ? text : Protocol::ComposeDirect(text);
    SetContext(QStringLiteral("sent"), line);
    session.Send(line, ckRaw, 0, false);
    quiet.start(quietMs);
    loop.exec();
    host.OnTraced = nullptr;
    host.OnPortFailure = nullptr;
    session.OnInterrupt = nullptr;
    SetContext(QStringLiteral("lines"), QJsonArray::fromStringList(received));
    SetContext(QStringLiteral("truncated"), truncated);
    session.CheckInterruptedOrFailed();

    if (received.isEmpty())
        throw Failure{exNoAnswer, QStringLiteral("Нет ответа")};
    session.SaveIfAsked();
    PrintDocument(QStringLiteral("result"));
    return exDone;
}

} // namespace cli
