// rflink network: the network step — STATE; with --search RECONF first;
// then the link test (GETADT, GETMAP) and the device table as the step
// shows it.
#include "cli/CmdNetwork.h"

#include "cli/CliOutput.h"
#include "cli/Subcommands.h"
#include "link/uProtocol.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

namespace cli {

namespace {

// Checks the base's network, optionally searches for one, tests the links and reports the device
// table as text and JSON. The commands share the session's host: a command is sent and waited for,
// and its outcome is then read back from the host's rows, Mapped and LastNotice. That is why the
// rows are cleared before a command that fills them and printed before a failure is thrown.
// CheckNetworkState, RunLinkTest and DevicesJson are exported because the signal poll starts from
// the same steps.
const int kCommandWaitMs = 1000;
const int kSearchWaitMs = 120000;
// With the default search wait of 120000 ms the first progress notice comes after ten seconds, and
// a search that ends sooner prints none.
const int kProgressEveryMs = 10000;

// Turns the wording of the link cell into a fixed word for scripts. The match is exact, so a
// change of the cell's text has to be made here too; any other text gives an empty string, which
// DevicesJson writes as null.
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

// Two passes: the first finds the column widths, the second prints. With no rows the header still
// appears alone.
void printTable(TCliHost& rows)
{
    const QStringList header{QStringLiteral("№"), QStringLiteral("Сетевой адрес"),
                             QStringLiteral("Тип"), QStringLiteral("Соединение")};
    int width[4];
    for (int c = 0; c < 4; ++c) {
        // The header sets the least width: "Сетевой адрес" has 13 characters, so that column is at
        // least 13 wide and is padded to 15 with the gap.
        width[c] = int(header[c].size());
        for (int r = 0; r < rows.RowCount(); ++r)
            width[c] = std::max(width[c], int(rows.Cell(r, c).size()));
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        // The last column is left unpadded, so lines carry no trailing blanks.
        for (int c = 0; c < 4; ++c)
            text += c < 3 ? cells[c].leftJustified(width[c] + 2) : cells[c];
        PrintLine(text);
    };
    line(header);
    for (int r = 0; r < rows.RowCount(); ++r)
        line({rows.Cell(r, 0), rows.Cell(r, 1), rows.Cell(r, 2), rows.Cell(r, 3)});
}

} // namespace

// One object per row, in table order. "row" is the index from zero, while "number" is the text of
// the number cell, so the two need not agree.
QJsonArray DevicesJson(TCliHost& rows)
{
    QJsonArray devices;
    for (int r = 0; r < rows.RowCount(); ++r) {
        const QString type = rows.Cell(r, TDeviceRows::colType);
        const QString link = rows.Cell(r, TDeviceRows::colLink);
        const QString state = linkState(link);
        // An unmatched type becomes an empty string, whereas an unmatched link state becomes JSON
        // null; the shown link text is passed on beside it in either case.
        devices.append(QJsonObject{
            {QStringLiteral("row"), r},
            {QStringLiteral("number"), rows.Cell(r, TDeviceRows::colNumber)},
            {QStringLiteral("address"), rows.Cell(r, TDeviceRows::colAddress)},
            {QStringLiteral("type"), type == QStringLiteral("База") ? QStringLiteral("base")
                                     : type == QStringLiteral("Абонент")
                                         ? QStringLiteral("subscriber")
                                         : QString()},
            {QStringLiteral("link"), link},
            {QStringLiteral("linkState"), state.isEmpty() ? QJsonValue() : QJsonValue(state)}});
    }
    return devices;
}

bool CheckNetworkState(TCliSession& session)
{
    // Forgets an earlier answer, so that the value read below can come only from this STATE.
    session.Host().Mapped.reset();
    // Quiet, as the step asks: the outcome alone counts.
    if (session.Send(Protocol::CmdState, ckNetState, kCommandWaitMs, true) != crDone)
        throw Failure{exNoAnswer, QStringLiteral("Операция завершена по тайм-ауту (STATE)")};
    // A finished command that left Mapped unset counts as "no network", not as a failure.
    return session.Host().Mapped.value_or(false);
}

// Sent with the quiet flag off, unlike STATE, and callers then use the host's LastNotice as the
// failure text.
TCommandResult RunLinkTest(TCliSession& session)
{
    // Rows left by a search would otherwise mix with those of this test.
    session.Host().ClearRows();
    const TCommandResult r =
        session.Send(Protocol::CmdGetAdt, ckAddressTable, kCommandWaitMs, false);
    // Without the address table GETMAP is not sent, and the caller gets GETADT's own result.
    if (r != crDone)
        return r;
    return session.Send(Protocol::CmdGetMap, ckLinkMap, kCommandWaitMs, false);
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
    TCliHost& host = session.Host();
    session.Open();

    // Asked even with --search: a base that does not answer STATE fails here within a second
    // instead of after the long search wait.
    bool mapped = CheckNetworkState(session);
    const bool searching = parser.isSet(search);
    if (searching) {
        const int wait = session.Timeout(kSearchWaitMs);
        PrintNotice(QStringLiteral("Процесс может занять длительное время, подождите..."));
        QElapsedTimer clock;
        clock.start();
        QTimer progress;
        // The ticks come only while Send lets Qt deliver events. The lambda holds references to
        // locals of this block, which is sound because the timer is destroyed along with them. The
        // division drops fractions: 10012 ms is shown as 10.
        QObject::connect(&progress, &QTimer::timeout, [&] {
            PrintNotice(QStringLiteral("поиск сети: %1 с из %2 с, устройств: %3")
                            .arg(clock.elapsed() / 1000)
                            .arg(wait / 1000)
                            .arg(host.RowCount()));
        });
        progress.start(kProgressEveryMs);
        // Cleared before RECONF goes out, so the device count in the progress notices starts from
        // zero for this search.
        host.ClearRows();
        host.SearchEnded = false;
        const TCommandResult r = session.Send(Protocol::CmdReconf, ckNetSearch, wait, false);
        progress.stop();
        if (r != crDone) {
            // A search that broke off still shows the devices found so far.
            printTable(host);
            throw Failure{exNoAnswer, host.LastNotice, true};
        }
        // A completed search stands for a network; STATE is not asked again, so the "mapped"
        // result no longer reflects the first answer.
        mapped = true;
    } else if (!mapped) {
        PendingCommand = ckNone;
        throw Failure{exRefused, QStringLiteral("У базы нет сети: нужен «Поиск сети» (rflink "
                                                "network --search)")};
    }

    const TCommandResult test = RunLinkTest(session);
    PendingCommand = ckNone;
    // Printed before the result is checked, so when GETMAP fails the rows already read by GETADT
    // are still seen.
    printTable(host);
    if (test != crDone)
        throw Failure{exNoAnswer, host.LastNotice, true};
    // Reached only when the whole link test is done; each failure above leaves by exception before
    // it.
    session.SaveIfAsked();

    QJsonObject result = session.PortJson();
    result.insert(QStringLiteral("mapped"), mapped);
    result.insert(QStringLiteral("searched"), searching);
    result.insert(QStringLiteral("devices"), DevicesJson(host));
    PrintJson(result);
    return exDone;
}

} // namespace cli
