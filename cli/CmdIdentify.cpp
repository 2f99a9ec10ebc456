// rflink identify: the port step's "Открыть" — the port opened at its
// settings, GETVER; with --search, when no banner comes, the auto-search's
// sweep over all 84 line settings, the port set to the mode the base
// reported, and GETVER once more.
#include "cli/CmdIdentify.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Subcommands.h"
#include "link/uSession.h"
#include "ops/uStepOps.h"

namespace cli {

namespace {

const int kVersionWaitMs = 1000;

// The sweep's progress line on stderr, a try at a time, and how it ended.
class TProgressLine : public StepOps::TSweepView {
public:
    bool Trying(const TLineMode& mode, int number, int total) override
    {
        PrintNotice(
            QStringLiteral("попытка %1/%2: %3").arg(number).arg(total).arg(LineModeShort(mode)));
        return true;
    }
    void Ended(bool found, const TLineMode&) override
    {
        PrintNotice(found ? StepOps::SweepFoundText() : StepOps::SweepFailedText());
    }
};

// The sweep as the auto-search dialog runs it; true when the base answered,
// the port then at the mode found. Unanswered, the port is back at its
// settings from before.
bool sweep(TCliSession& session)
{
    TProgressLine view;
    const StepOps::TSweepOutcome outcome = StepOps::SweepLineModes(session.Port(), view).outcome;
    session.CheckInterruptedOrFailed();
    if (outcome == StepOps::TSweepOutcome::PortLost)
        throw Failure{exPortFailed, QStringLiteral("COM-порт закрыт")};
    return outcome == StepOps::TSweepOutcome::Found;
}

} // namespace

QString IdentifyTheBase(TCliSession& session, bool search, quint32 wait, bool* searchedOut)
{
    session.Checked(StepOps::IdentifyBase(wait), true);
    const QString& banner = Session().banner;
    bool searched = false;
    if (banner.isEmpty() && search) {
        PrintNotice(QStringLiteral("Устройство не подключено"));
        searched = true;
        if (sweep(session)) {
            PendingCommand = ckNone;
            session.Checked(StepOps::AskVersion(wait), true);
        }
    }
    PendingCommand = ckNone;
    SetContext(QStringLiteral("searched"), searched);
    SetContext(QStringLiteral("banner"), banner.isEmpty() ? QJsonValue() : QJsonValue(banner));

    if (banner.isEmpty())
        throw Failure{exNoAnswer, searched ? QStringLiteral("Устройство не подключено")
                                           : QStringLiteral("Устройство не подключено (--search: "
                                                            "автонастройка порта)")};
    if (searchedOut)
        *searchedOut = searched;
    return banner;
}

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
    if (parser.isSet(search))
        session.RequireLineControl(QStringLiteral("--search"));
    session.Open();

    const quint32 wait = quint32(session.Timeout(kVersionWaitMs));
    bool searched = false;
    const QString banner = IdentifyTheBase(session, parser.isSet(search), wait, &searched);
    session.SaveIfAsked();
    PrintLine(QStringLiteral("Устройство: ") + banner);
    if (searched)
        PrintLine(QStringLiteral("Параметры порта: ") + LineModeShort(LineModeOf(session.Port())));
    PrintDocument(QStringLiteral("result"));
    return exDone;
}

} // namespace cli
