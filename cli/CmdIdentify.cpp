// rflink identify: the port step's "Открыть" — the port opened at its
// settings, GETVER; with --search, when no banner comes, the auto-search's
// sweep over all 84 line settings, the port set to the mode the base
// reported, and GETVER once more.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "link/uLineSettings.h"
#include "link/uProtocol.h"
#include "link/uRxLineBuffer.h"
#include "ops/uLineSweep.h"

namespace cli {

namespace {

const int kVersionWaitMs = 1000;
const int kSweepTries = 84;

LineMode choiceMode(const LineSweep::TLineChoice& c)
{
    return {LineSettings::BaudRateAt(c.baudRate), LineSettings::DataBitsAt(c.dataBits),
            LineSettings::ParityAt(c.parity), LineSettings::StopBitsAt(c.stopBits)};
}

// The sweep as the auto-search dialog runs it; true when the base answered,
// the port then at the baud rate that answered and the format the base
// reported. Unanswered, the port is back at its settings from before.
bool sweep(TCliSession& session)
{
    TComPort& port = session.Port();
    TCliHost& host = session.Host();
    const LineMode saved = PortLineMode(port);

    RxLineBuffer.Clear();
    AbortSearch = false;
    int tries = 0;
    // What the dialog's lists show: the combination tried, then the format
    // the PONG reply put into them.
    LineSweep::TLineChoice lists{};
    const LineSweep::TryOutcome outcome = LineSweep::Sweep([&](const LineSweep::TLineChoice& c) {
        lists = c;
        ++tries;
        PrintNotice(QStringLiteral("попытка %1/%2: %3")
                        .arg(tries)
                        .arg(kSweepTries)
                        .arg(LineModeText(choiceMode(c))));
        host.ReportedDataBits = 0;
        const LineSweep::TryOutcome o = LineSweep::SearchTry(port, c);
        // Ctrl-C ends the wait as if answered; it is no answer.
        if (session.Interrupted())
            return LineSweep::TryOutcome::PortLost;
        if (o == LineSweep::TryOutcome::Answered && host.ReportedDataBits) {
            if (host.ReportedDataBits == 7 || host.ReportedDataBits == 8)
                lists.dataBits = host.ReportedDataBits - 7;
            lists.stopBits = host.ReportedStopBits - 1;
            lists.parity = host.ReportedParity;
        }
        return o;
    });
    session.CheckInterruptedOrFailed();

    if (outcome == LineSweep::TryOutcome::Answered) {
        PrintNotice(QStringLiteral("Корректные настройки COM-порта найдены"));
        session.Reopen(choiceMode(lists));
        return true;
    }
    PrintNotice(QStringLiteral("Не удалось настроить COM-порт. Проверьте правильность подключения "
                               "устройства к компьютеру."));
    session.Reopen(saved);
    return false;
}

} // namespace

int RunIdentify(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser, QStringLiteral(
                         "Опознать базовое устройство: открыть порт с его параметрами и запросить "
                         "версию (GETVER). С --search, если ответа нет, перебрать все 84 сочетания "
                         "параметров линии (PING), как «Автонастройка», установить порт по ответу "
                         "устройства и запросить версию снова."));
    CommonOptions common;
    common.AddTo(parser, QStringLiteral("Ожидание версии (GETVER), мс; по умолчанию 1000. Перебор "
                                        "ждёт ответ на каждый PING 1000 мс."));
    QCommandLineOption search(QStringLiteral("search"),
                              QStringLiteral("Нет ответа — автонастройка параметров порта."));
    parser.addOption(search);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);

    TCliSession session(ReadCommon(parser, common));
    TCliHost& host = session.Host();
    session.Open();

    const int wait = session.Timeout(kVersionWaitMs);
    session.Send(Protocol::CmdGetVer, ckVersion, wait, true);
    bool searched = false;
    if (host.Banner.isEmpty() && parser.isSet(search)) {
        PrintNotice(QStringLiteral("Устройство не подключено"));
        searched = true;
        if (sweep(session)) {
            PendingCommand = ckNone;
            session.Send(Protocol::CmdGetVer, ckVersion, wait, true);
        }
    }
    PendingCommand = ckNone;

    if (host.Banner.isEmpty())
        throw Failure{exNoAnswer, searched ? QStringLiteral("Устройство не подключено")
                                           : QStringLiteral("Устройство не подключено (--search: "
                                                            "автонастройка порта)")};
    session.SaveIfAsked();
    QJsonObject result = session.PortJson();
    result.insert(QStringLiteral("searched"), searched);
    result.insert(QStringLiteral("banner"), host.Banner);
    PrintLine(QStringLiteral("Устройство: ") + host.Banner);
    if (searched)
        PrintLine(QStringLiteral("Параметры порта: ") + LineModeText(PortLineMode(session.Port())));
    PrintJson(result);
    return exDone;
}

} // namespace cli
