// rflink send: the terminal's "Передать" — the text written as it is sent
// there (with "Прямая передача": behind "SEND "), not awaited; every line
// received is printed until the line has been quiet for the wait.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "link/uProtocol.h"

#include <QEventLoop>
#include <QTimer>

namespace cli {

namespace {
// Sends one line and collects what comes back until the line falls silent. The reply has no known
// end, so a single-shot timer marks it: each received line restarts the timer, and its expiry ends
// the event loop. Ctrl-C and a port failure end the same loop and are told apart afterwards. The
// callbacks have to be in place before the line is sent and removed before the function's locals
// go.
const int kDefaultQuietMs = 1000;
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
    parser.addOption(wait);
    parser.addOption(raw);
    parser.addPositionalArgument(QStringLiteral("текст"), QStringLiteral("Что передать."));
    ParseOrFail(parser, arguments);

    // The words are joined by single spaces, so quoting the text is optional unless it holds
    // several spaces in a row.
    const QString text = parser.positionalArguments().join(QLatin1Char(' '));
    if (text.isEmpty())
        throw Failure{exUsage, QStringLiteral("не указан текст для передачи")};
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
    // Sent lines pass through the same callback and are skipped, or the command would count as its
    // own reply. With a wait of 1000 ms, lines at 200 and 900 ms move the end to 1900 ms.
    host.OnTraced = [&](const QString& line, bool sent) {
        if (sent)
            return;
        received << line;
        PrintLine(line);
        quiet.start(quietMs);
    };
    host.OnPortFailure = [&] { loop.quit(); };
    session.OnInterrupt = [&] { loop.quit(); };

    const QString line = parser.isSet(raw) ? text : Protocol::ComposeDirect(text);
    session.Send(line, ckRaw, 0, false);
    // Started here as well, since a base that says nothing would otherwise never set the timer
    // going and the loop would not end.
    quiet.start(quietMs);
    loop.exec();
    // The callbacks hold references to the loop, the timer and the list, which are destroyed
    // before the session, so they are removed first, also ahead of the check below that may throw.
    host.OnTraced = nullptr;
    host.OnPortFailure = nullptr;
    session.OnInterrupt = nullptr;
    session.CheckInterruptedOrFailed();

    if (received.isEmpty())
        throw Failure{exNoAnswer, QStringLiteral("Нет ответа")};
    session.SaveIfAsked();
    // "sent" is the composed line and not the typed text, so the effect of --raw can be seen in
    // it.
    PrintJson(
        QJsonObject{{QStringLiteral("port"), session.PortJson().value(QStringLiteral("port"))},
                    {QStringLiteral("sent"), line},
                    {QStringLiteral("lines"), QJsonArray::fromStringList(received)}});
    return exDone;
}

} // namespace cli
