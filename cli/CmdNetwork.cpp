// rflink network: the network step — STATE; with --search RECONF first;
// then the link test (GETADT, GETMAP) and the device table as the step
// shows it.
#include "cli/CmdNetwork.h"

#include "cli/CliOutput.h"
#include "cli/Subcommands.h"
#include "link/uProtocol.h"
#include "link/uSession.h"
#include "ops/uStepOps.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

namespace cli {

namespace {

// Fixed for STATE and the link test; the timeout option does not reach them.
const int kCommandWaitMs = 1000;
// The default for the search alone, where RunNetwork lets the timeout option replace it.
const int kSearchWaitMs = 120000;
const int kProgressEveryMs = 10000;

// Compares the exact text the table shows, so a change of wording there must be made here too.
// Unknown text gives an empty string, which DevicesJson turns into null while linkText keeps the
// original.
QString linkState(const QString& shown)
{
    if (shown == QLatin1String("OK"))
        return QStringLiteral("ok");
    if (shown == QStringLiteral("нет связи"))
        return QStringLiteral("none");
    if (shown == QStringLiteral("ошибка"))
        return QStringLiteral("error");
    return QString();
}

} // namespace

// Two passes: the first finds the widest cell of each column, header included, and the second
// prints. With an empty table the header still appears.
void PrintDeviceTable()
{
    const TDeviceRecord& rows = Session().devices;
    const QStringList header = DeviceTableHeader();
    int width[4];
    for (int c = 0; c < 4; ++c) {
        width[c] = int(header[c].size());
        for (int r = 0; r < rows.RowCount(); ++r)
            width[c] = std::max(width[c], int(rows.Cell(r, c).size()));
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        // Two spaces of gap after the widest cell: a column 6 wide is padded to 8. The last column
        // is not padded, so lines carry no trailing blanks.
        for (int c = 0; c < 4; ++c)
            text += c < 3 ? cells[c].leftJustified(width[c] + 2) : cells[c];
        PrintLine(text);
    };
    line(header);
    for (int r = 0; r < rows.RowCount(); ++r)
        line({rows.Cell(r, 0), rows.Cell(r, 1), rows.Cell(r, 2), rows.Cell(r, 3)});
}

QJsonArray DevicesJson()
{
    const TDeviceRecord& rows = Session().devices;
    // The table writes "-" for a cell without a value; in JSON that and an empty cell both become
    // null.
    const auto orNull = [](const QString& text) {
        return text.isEmpty() || text == QLatin1String("-") ? QJsonValue() : QJsonValue(text);
    };
    QJsonArray devices;
    // Starts at row 0, so the base is in the list too, with type "base".
    for (int r = 0; r < rows.RowCount(); ++r) {
        const QString type = rows.Cell(r, TDeviceRows::colType);
        const QString link = rows.Cell(r, TDeviceRows::colLink);
        devices.append(QJsonObject{
            {QStringLiteral("row"), r},
            {QStringLiteral("number"), orNull(rows.Cell(r, TDeviceRows::colNumber))},
            {QStringLiteral("address"), orNull(rows.Cell(r, TDeviceRows::colAddress))},
            {QStringLiteral("type"), type == QStringLiteral("База")      ? QJsonValue("base")
                                     : type == QStringLiteral("Абонент") ? QJsonValue("subscriber")
                                                                         : QJsonValue()},
            {QStringLiteral("link"), orNull(linkState(link))},
            {QStringLiteral("linkText"), orNull(link)}});
    }
    return devices;
}

bool CheckNetworkState(TCliSession& session)
{
    // Quiet, as the step asks: the outcome alone counts.
    const StepOps::TNetworkState state = StepOps::ReadNetworkState(kCommandWaitMs);
    // Throws rather than returning false, so that "no answer" cannot be taken for "no network",
    // which would start a search or ask for one.
    if (session.Checked(state.result, true) != crDone)
        throw Failure{exNoAnswer, QStringLiteral("Операция завершена по тайм-ауту (STATE)"),
                      false,      QStringLiteral("timeout"),
                      0,          QString(Protocol::CmdState)};
    // An answer that yields no mapped value counts as no network.
    return state.mapped.value_or(false);
}

// Hands the result back instead of throwing on a failed test, so that callers can print the table
// before they fail.
TCommandResult RunLinkTest(TCliSession& session)
{
    return session.Checked(StepOps::TestLinks(kCommandWaitMs).result, false);
}

// Blocks until the search ends or the wait runs out, with a progress notice every ten seconds. A
// search that does not finish throws; one that finishes returns whether the session record now has
// a network.
bool SearchTheNetwork(TCliSession& session, int wait)
{
    PrintNotice(QStringLiteral("Процесс может занять длительное время, подождите..."));
    QElapsedTimer clock;
    clock.start();
    QTimer progress;
    // The lambda refers to locals of this function, which is sound because the timer is declared
    // after the clock and destroyed before it. A QTimer fires only while an event loop runs, so
    // the notices depend on SearchNetwork running one as it waits.
    QObject::connect(&progress, &QTimer::timeout, [&] {
        PrintNotice(QStringLiteral("поиск сети: %1 с из %2 с, устройств: %3")
                        .arg(clock.elapsed() / 1000)
                        .arg(wait / 1000)
                        .arg(Session().devices.RowCount()));
    });
    progress.start(kProgressEveryMs);
    const TCommandResult r = StepOps::SearchNetwork(quint32(wait));
    // Stopped before the result is handled, so no progress notice can fall between the table and
    // the failure.
    progress.stop();
    if (session.Checked(r, false) != crDone) {
        // The devices found so far are shown and put into the context before the throw, so an
        // unfinished search does not lose them.
        PrintDeviceTable();
        SetContext(QStringLiteral("devices"), DevicesJson());
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    }
    return Session().mapped.value_or(false);
}

int RunNetwork(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(
        parser,
        QStringLiteral("Сеть базового устройства, как шаг 4: состояние (STATE); с --search — "
                       "поиск сети (RECONF, до 2 минут); затем тест соединений (GETADT, GETMAP) и "
                       "таблица устройств: №, сетевой адрес, тип, соединение.\n"
                       "Без --search база без сети даёт код 1."));
    CommonOptions common;
    common.AddTo(parser, QStringLiteral("Ожидание конца поиска сети (RECONF), мс; по умолчанию "
                                        "120000. Остальные команды ждут 1000 мс."));
    QCommandLineOption search(QStringLiteral("search"),
                              QStringLiteral("Поиск сети (RECONF) перед тестом."));
    parser.addOption(search);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);

    TCliSession session(ReadCommon(parser, common));
    session.Open();

    // STATE comes first even with --search: a base that does not answer fails here within a
    // second, not after the long wait. The search result then replaces this value.
    bool mapped = CheckNetworkState(session);
    const bool searching = parser.isSet(search);
    if (searching) {
        mapped = SearchTheNetwork(session, session.Timeout(kSearchWaitMs));
    }
    SetContext(QStringLiteral("mapped"), mapped);
    SetContext(QStringLiteral("searched"), searching);
    // An empty array for the no-network exit below, so the key is there in that case too; the real
    // rows replace it after the test.
    SetContext(QStringLiteral("devices"), QJsonArray());
    if (!mapped) {
        PendingCommand = ckNone;
        throw Failure{exRefused,
                      QStringLiteral("У базы нет сети: нужен «Поиск сети» (rflink "
                                     "network --search)"),
                      false, QStringLiteral("no-network")};
    }

    const TCommandResult test = RunLinkTest(session);
    PendingCommand = ckNone;
    // Table and context are filled before the result is checked, so a failed test still gives its
    // rows. SaveIfAsked is reached only when the test succeeded.
    PrintDeviceTable();
    SetContext(QStringLiteral("devices"), DevicesJson());
    if (test != crDone)
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    session.SaveIfAsked();
    PrintDocument(QStringLiteral("result"));
    return exDone;
}

} // namespace cli
