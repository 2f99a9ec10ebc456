// rflink commission: a whole commissioning run on one base, the wizard's
// steps 2–4 and its report in one command: identify the base (sweeping the
// line modes if asked), write the mode and check it with PING, read or
// search the network, test the links, poll every subscriber for the rounds
// or the time asked, and write the commissioning report from the session
// record and the signal history, as the wizard writes it. The summary on
// stdout states the same facts. A failing step ends the run with its code;
// the report is written all the same, with what was done and where it
// stopped.
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CmdIdentify.h"
#include "cli/CmdNetwork.h"
#include "cli/CmdRssi.h"
#include "cli/CmdSetMode.h"
#include "cli/Subcommands.h"
#include "link/uSession.h"
#include "ops/uStepOps.h"
#include "report/uReport.h"
#include "signal/uSignalHistory.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace cli {

namespace {

// Passed through session.Timeout in runSteps, so it is the default for a wait the engineer can
// set. The search wait below goes to SearchTheNetwork as it stands.
const int kCommandWaitMs = 1000;
const int kSearchWaitMs = 120000;

// Auto searches when STATE reports no network, Search does so whatever STATE says, and Keep makes
// a base without a network a failure of the step.
enum class TNetworkChoice { Auto, Search, Keep };

// Filled by readPlan and constant afterwards. An empty mode means the set-mode step is skipped, an
// empty report that no file is written, and an empty minLevel that levels are not judged.
struct TPlan {
    bool search = false;
    std::optional<LineMode> mode;
    QString templateName; // as given with --template
    TNetworkChoice network = TNetworkChoice::Auto;
    int rounds = 1;
    // Non-zero overrides rounds, which keeps its default of 1 when a time is given.
    qint64 forMs = 0; // polling time instead of rounds
    QString report;   // path, "{port}" standing for the port
    bool requireLink = false;
    std::optional<int> minLevel;
    QString remarks;
};

// "60s", "2m", "1h", "500ms", or seconds alone.
std::optional<qint64> parseDuration(const QString& text)
{
    // At most nine digits, so that even 999999999h, about 3.6e15 ms, fits a qint64 after the
    // multiplication. Whole numbers and lower-case units match; "1.5h" and "5M" do not.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,9})\\s*(ms|s|m|h)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    // "2m" gives 2 * 60000 = 120000. A bare "90" has an empty unit and falls to the last branch,
    // seconds, giving 90000.
    const qint64 ms = unit == QLatin1String("ms")  ? n
                      : unit == QLatin1String("m") ? n * 60000
                      : unit == QLatin1String("h") ? n * 3600000
                                                   : n * 1000;
    // Zero is refused here, since forMs == 0 means "no time given" to runSteps.
    if (ms <= 0)
        return std::nullopt;
    return ms;
}

// The port in a file name: its path below /dev (or its network address),
// every character a file name had better not hold made '-'.
QString portTag(const QString& port)
{
    QString tag = DevicePath(port);
    if (tag.startsWith(QLatin1String("/dev/")))
        tag = tag.mid(5);
    // The trailing + turns a whole run of other characters into one dash: "serial/by-id/x" becomes
    // "serial-by-id-x". A slash must not survive, or the report path would point into another
    // directory.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    tag.replace(unsafe, QStringLiteral("-"));
    return tag;
}

// Null for zero or less, the record's way of having no time. The value is converted to a fixed UTC
// offset because Qt writes a plain local time without one; with it the text ends in, say, +03:00
// and names one instant wherever it is read.
QJsonValue timeJson(qint64 msecs)
{
    if (msecs <= 0)
        return QJsonValue();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The words are part of the JSON output, so renaming one changes what a script reading it sees. No
// default branch: a compiler can then warn when the enum gains a value that is not named here.
QString foundByName(TBaseFoundBy by)
{
    switch (by) {
    case TBaseFoundBy::NotFound: return QStringLiteral("not-found");
    case TBaseFoundBy::AtOnce: return QStringLiteral("at-once");
    case TBaseFoundBy::LateBanner: return QStringLiteral("late-banner");
    case TBaseFoundBy::AutoSearch: return QStringLiteral("auto-search");
    }
    return QString();
}

QString checkName(TLineCheck check)
{
    switch (check) {
    case TLineCheck::NotChecked: return QStringLiteral("not-checked");
    case TLineCheck::Confirmed: return QStringLiteral("confirmed");
    case TLineCheck::NoAnswer: return QStringLiteral("no-answer");
    }
    return QString();
}

// Null means no such run was recorded; completed = false means there was one that did not finish.
QJsonValue runJson(const std::optional<TNetworkRun>& run)
{
    if (!run)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("time"), timeJson(run->msecs)},
                       {QStringLiteral("completed"), run->completed}};
}

// The report's facts, from the same record the report is written from.
QJsonObject sessionFacts()
{
    const TSession& s = Session();
    // Stays null when no mode was written. Within the object, template is null when the mode has
    // no template name, as with --mode.
    QJsonValue written;
    if (s.written)
        written = QJsonObject{{QStringLiteral("mode"), LineModeJson(s.written->mode)},
                              {QStringLiteral("template"), s.written->templateName.isEmpty()
                                                               ? QJsonValue()
                                                               : s.written->templateName},
                              {QStringLiteral("check"), checkName(s.written->check)},
                              {QStringLiteral("time"), timeJson(s.written->msecs)}};
    return {{QStringLiteral("banner"), s.banner.isEmpty() ? QJsonValue() : s.banner},
            {QStringLiteral("foundBy"), foundByName(s.foundBy)},
            {QStringLiteral("written"), written},
            {QStringLiteral("mapped"), s.mapped ? QJsonValue(*s.mapped) : QJsonValue()},
            {QStringLiteral("lastSearch"), runJson(s.lastSearch)},
            {QStringLiteral("lastTest"), runJson(s.lastTest)},
            {QStringLiteral("devices"), DevicesJson()},
            {QStringLiteral("signal"), SignalSummaryJson()},
            {QStringLiteral("remarks"), s.remarks}};
}

// Each subscriber of the table judged: no link in the test or in polling,
// polls lost (value: the share lost), a mean level below the one asked for
// (value: the mean, null when none was measured). notMet: a finding the
// engineer required away.
QJsonArray findings(const TPlan& plan, bool* notMet)
{
    // One subscriber can give several findings. Polled five times without a single level, it gets
    // no-link, loss if the statistics count those polls as lost, and, with --min-level,
    // below-level with a null value.
    QJsonArray found;
    const TDeviceRecord& rows = Session().devices;
    const TSignalHistory& history = SignalHistory();
    // Row 0 is the base itself, so judging starts at row 1.
    for (int r = 1; r < rows.RowCount(); ++r) {
        const QString number = rows.Cell(r, TDeviceRows::colNumber);
        const QString address = rows.Cell(r, TDeviceRows::colAddress);
        // Looked up by row and address together; a negative index means no history, and the row is
        // then judged by the link test alone.
        const int index = history.IndexOf(r, address);
        const std::optional<TSignalStats> st =
            index >= 0 ? std::optional<TSignalStats>(history.Stats(index)) : std::nullopt;
        const auto add = [&](const QString& what, const QJsonValue& value) {
            found.append(QJsonObject{{QStringLiteral("row"), r},
                                     {QStringLiteral("number"), number},
                                     {QStringLiteral("address"), address},
                                     {QStringLiteral("finding"), what},
                                     {QStringLiteral("value"), value}});
        };
        const QString link = rows.Cell(r, TDeviceRows::colLink);
        // A history entry with nothing asked says nothing about the link, so it must not count as
        // a lost one.
        const bool polled = st && st->asked > 0;
        // An OK from the link test does not outweigh polling: a subscriber that was asked and
        // returned no level is without a link all the same. Any other cell text, an empty one
        // included, counts as no link too.
        if (link != QLatin1String("OK") || (polled && st->levels == 0)) {
            add(QStringLiteral("no-link"), QJsonValue());
            if (plan.requireLink)
                *notMet = true;
        }
        // value_or(0) > 0 also proves that the optional holds a value, which the dereference in
        // the next line relies on. Loss is reported but does not set notMet.
        if (polled && st->lossPercent().value_or(0) > 0)
            add(QStringLiteral("loss"), *st->lossPercent());
        // A missing mean fails the demand as well, so a subscriber that was not measured cannot
        // pass --min-level. With a limit of -70 a mean of -70.5 is a finding, while exactly -70 is
        // not.
        if (plan.minLevel && (!st || !st->mean || *st->mean < *plan.minLevel)) {
            add(QStringLiteral("below-level"),
                st && st->mean ? QJsonValue(*st->mean) : QJsonValue());
            *notMet = true;
        }
    }
    return found;
}

// Reads back the objects built by findings, so the keys and the finding words must agree in both.
// Whatever is neither no-link nor loss is worded as a level finding.
QString findingText(const QJsonObject& f)
{
    const QString what = f.value(QStringLiteral("finding")).toString();
    const QString who = QStringLiteral("абонент %1 (%2): ")
                            .arg(f.value(QStringLiteral("number")).toString(),
                                 f.value(QStringLiteral("address")).toString());
    if (what == QLatin1String("no-link"))
        return who + QStringLiteral("нет связи");
    if (what == QLatin1String("loss"))
        return who + QStringLiteral("потери %1 %")
                         .arg(f.value(QStringLiteral("value")).toDouble(), 0, 'f', 1);
    // Null here is the unmeasured case of findings; a number is the mean itself, not its distance
    // from the limit.
    const QJsonValue v = f.value(QStringLiteral("value"));
    return who + (v.isNull() ? QStringLiteral("уровень не измерен")
                             : QStringLiteral("средний уровень %1 дБ ниже заданного")
                                   .arg(v.toDouble(), 0, 'f', 1));
}

// The steps in their order, each "done", "failed", "skipped" or "not-run".
class TSteps {
public:
    // Every step starts as "not-run" and is published at once, so the full list stands in the
    // context before any work and the steps behind a failure keep that state. The order here is
    // the order of the output.
    TSteps()
    {
        for (const char* s :
             {"open", "identify", "set-mode", "network", "link-test", "poll", "report"})
            m_steps << QPair<QString, QString>(QString::fromLatin1(s), QStringLiteral("not-run"));
        publish();
    }
    // Publishes nothing: until Done or Failed the step still reads "not-run". A step started must
    // be closed by one of them before the next Start, which overwrites the name.
    void Start(const QString& step) { m_current = step; }
    void Done(const QString& state = QStringLiteral("done"))
    {
        set(m_current, state);
        m_current.clear();
    }
    void Skip(const QString& step) { set(step, QStringLiteral("skipped")); }
    // The step that was under way failed; its name.
    QString Failed()
    {
        // Copied first, because m_current is cleared before the name is returned to the caller for
        // stoppedAt.
        const QString step = m_current;
        set(step, QStringLiteral("failed"));
        m_current.clear();
        return step;
    }
    QString Current() const { return m_current; }

private:
    void set(const QString& step, const QString& state)
    {
        // Matched by text: a name missing from the constructor's list changes nothing and raises
        // no error, so a new step has to be added there, and to kStepNames for its Russian name.
        for (auto& s : m_steps)
            if (s.first == step)
                s.second = state;
        publish();
    }
    void publish() const
    {
        // The whole array is built anew on each change and replaces the one under "steps", so the
        // context holds the states as of the last change.
        QJsonArray steps;
        for (const auto& s : m_steps)
            steps.append(QJsonObject{{QStringLiteral("step"), s.first},
                                     {QStringLiteral("state"), s.second}});
        SetContext(QStringLiteral("steps"), steps);
    }
    QList<QPair<QString, QString>> m_steps;
    QString m_current;
};

const QString kStepNames[][2] = {
    {QStringLiteral("open"), QStringLiteral("открытие порта")},
    {QStringLiteral("identify"), QStringLiteral("опознание базы")},
    {QStringLiteral("set-mode"), QStringLiteral("запись режима работы")},
    {QStringLiteral("network"), QStringLiteral("сеть")},
    {QStringLiteral("link-test"), QStringLiteral("тест соединений")},
    {QStringLiteral("poll"), QStringLiteral("опрос уровня сигнала")},
    {QStringLiteral("report"), QStringLiteral("отчёт")},
};

// A step without an entry is shown by its own code name rather than as an empty string in the
// report's remarks.
QString stepName(const QString& step)
{
    for (const auto& s : kStepNames)
        if (s[0] == step)
            return s[1];
    return step;
}

// The device work, step by step; Failure from the step that fails.
void runSteps(TCliSession& session, const TPlan& plan, TSteps& steps)
{
    // One wait for identifying and for writing the mode. CheckNetworkState and RunLinkTest take
    // none and use their own constant.
    const quint32 wait = quint32(session.Timeout(kCommandWaitMs));

    steps.Start(QStringLiteral("open"));
    session.Open();
    steps.Done();

    steps.Start(QStringLiteral("identify"));
    // Throws when no banner came, so the following steps can count on a base that has answered.
    const QString banner = IdentifyTheBase(session, plan.search, wait);
    PrintLine(QStringLiteral("Устройство: ") + banner);
    steps.Done();

    if (plan.mode) {
        steps.Start(QStringLiteral("set-mode"));
        WriteTheMode(session, *plan.mode, plan.templateName, wait);
        steps.Done();
    } else {
        steps.Skip(QStringLiteral("set-mode"));
    }

    steps.Start(QStringLiteral("network"));
    // STATE is asked even with --network search, and no answer to it throws, so a search starts
    // only on a base that still responds.
    bool mapped = CheckNetworkState(session);
    // Auto with a network goes straight on; Auto without one, and Search in either case, run
    // RECONF and take its result. Keep leaves mapped as STATE gave it, and the check below then
    // decides.
    if (plan.network == TNetworkChoice::Search || (plan.network == TNetworkChoice::Auto && !mapped))
        mapped = SearchTheNetwork(session, kSearchWaitMs);
    if (!mapped)
        throw Failure{exRefused,
                      QStringLiteral("У базы нет сети: нужен «Поиск сети» (--network search)"),
                      false, QStringLiteral("no-network")};
    steps.Done();

    steps.Start(QStringLiteral("link-test"));
    const TCommandResult test = RunLinkTest(session);
    PendingCommand = ckNone;
    // Printed before the result is checked, so that a test that broke off still shows the rows it
    // has.
    PrintDeviceTable();
    if (test != crDone)
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    steps.Done();

    // The table counts the base as a row: 5 rows are 4 subscribers. An empty table gives -1, which
    // the <= 0 below catches.
    const int subscribers = Session().devices.RowCount() - 1;
    if (subscribers <= 0 || (plan.rounds == 0 && plan.forMs == 0)) {
        steps.Skip(QStringLiteral("poll"));
        return;
    }
    steps.Start(QStringLiteral("poll"));
    // The count is in single polls, not rounds: 3 rounds over 4 subscribers are 12. With a time
    // given the count is 0 and the time sets the end.
    PollSubscribers(session, plan.forMs ? 0 : plan.rounds * subscribers, plan.forMs, false);
    steps.Done();
}

// Turns the options into a plan and refuses contradictions. It runs before the session exists and
// outside the try block of RunCommission, so a usage error touches no port and writes no report.
TPlan readPlan(const QCommandLineParser& parser, const QCommandLineOption& search,
               const QCommandLineOption& mode, const QCommandLineOption& templ,
               const QCommandLineOption& network, const QCommandLineOption& rounds,
               const QCommandLineOption& forTime, const QCommandLineOption& report,
               const QCommandLineOption& requireLink, const QCommandLineOption& minLevel,
               const QCommandLineOption& remarks, const QCommandLineOption& remarksFile)
{
    TPlan plan;
    plan.search = parser.isSet(search);
    if (parser.isSet(mode) && parser.isSet(templ))
        throw Failure{exUsage, QStringLiteral("--mode и --template вместе: укажите одно")};
    if (parser.isSet(mode)) {
        // Empty when the text is no valid line mode; it is checked at once, since an empty mode
        // left in the plan would silently mean "write nothing".
        plan.mode = ParseDeviceLine(parser.value(mode));
        if (!plan.mode)
            throw Failure{exUsage, QStringLiteral("--mode: неверный режим \"%1\" (пример: "
                                                  "19200,8,N,1)")
                                       .arg(parser.value(mode))};
    }
    if (parser.isSet(templ)) {
        plan.mode = TemplateMode(parser.value(templ));
        if (!plan.mode)
            throw Failure{
                exUsage, QStringLiteral("--template: нет шаблона \"%1\" (есть: %2)")
                             .arg(parser.value(templ), TemplateNames().join(QStringLiteral(", ")))};
        // Kept beside the mode so that WriteTheMode gets the name too; with --mode it stays empty.
        plan.templateName = parser.value(templ);
    }
    if (parser.isSet(network)) {
        const QString n = parser.value(network);
        if (n == QLatin1String("search"))
            plan.network = TNetworkChoice::Search;
        else if (n == QLatin1String("keep"))
            plan.network = TNetworkChoice::Keep;
        else
            throw Failure{exUsage,
                          QStringLiteral("--network: search или keep, указано \"%1\"").arg(n)};
    }
    if (parser.isSet(rounds) && parser.isSet(forTime))
        throw Failure{exUsage, QStringLiteral("--rounds и --for вместе: укажите одно")};
    // 0 is allowed and means no polling: runSteps then skips the step.
    if (parser.isSet(rounds))
        plan.rounds = ReadNumber(parser, QStringLiteral("rounds"), 0, 100000);
    if (parser.isSet(forTime)) {
        const auto ms = parseDuration(parser.value(forTime));
        if (!ms)
            throw Failure{exUsage, QStringLiteral("--for: ожидается время, например 60s, 5m или "
                                                  "1h; указано \"%1\"")
                                       .arg(parser.value(forTime))};
        plan.forMs = *ms;
    }
    // Still holds "{port}"; RunCommission fills it in once the session knows its port.
    plan.report = parser.value(report);
    // isSet tells --report with an empty name, an error, from no --report at all, which is a run
    // without a file.
    if (parser.isSet(report) && plan.report.trimmed().isEmpty())
        throw Failure{exUsage, QStringLiteral("--report: пустое имя файла")};
    // One report per port: the ports' runs must not write one file.
    if (parser.values(QStringLiteral("port")).size() > 1 && parser.isSet(report) &&
        !plan.report.contains(QLatin1String("{port}")))
        throw Failure{exUsage, QStringLiteral("--report: с несколькими --port имя отчёта должно "
                                              "содержать {port}, например report-{port}.pdf")};
    plan.requireLink = parser.isSet(requireLink);
    if (parser.isSet(minLevel))
        plan.minLevel = ReadNumber(parser, QStringLiteral("min-level"), -200, 0);
    if (parser.isSet(remarks) && parser.isSet(remarksFile))
        throw Failure{exUsage, QStringLiteral("--remarks и --remarks-file вместе: укажите одно")};
    plan.remarks = parser.value(remarks);
    // The file is read whole and now, so a wrong path ends the run before any device work instead
    // of after a long poll.
    if (parser.isSet(remarksFile)) {
        QFile file(parser.value(remarksFile));
        if (!file.open(QIODevice::ReadOnly))
            throw Failure{exUsage, QStringLiteral("--remarks-file: %1: %2")
                                       .arg(parser.value(remarksFile), file.errorString())};
        plan.remarks = QString::fromUtf8(file.readAll());
    }
    return plan;
}

} // namespace

// The steps run inside a try block and a Failure is held back, not passed on: the report, the
// facts and the findings are still produced, and only then is it thrown again to set the exit
// code. Anything that must be in the output of a failed run has to come before that throw.
int RunCommission(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(parser,
             QStringLiteral(
                 "Ввод базы в эксплуатацию одной командой, как шаги 2–4 мастера: опознать базу "
                 "(GETVER; с --search — автонастройка порта), записать режим работы (--mode или "
                 "--template; SET_COMM_PAR, проверка PING), прочитать или найти сеть (STATE, "
                 "RECONF), проверить соединения (GETADT, GETMAP), опросить уровень сигнала "
                 "абонентов (--rounds кругов или --for время) и записать отчёт о вводе в "
                 "эксплуатацию (--report, PDF или HTML по расширению), тот же, что у мастера.\n"
                 "Абонент без связи, с потерями или ниже уровня — замечание в отчёте и сводке, "
                 "не ошибка; с --require-link или --min-level — код 5. Шаг, который не удался, "
                 "даёт свой код; отчёт всё равно записывается — с тем, что сделано."));
    CommonOptions common;
    common.AddTo(parser, QStringLiteral("Ожидание ответа на команды шагов, мс; по умолчанию "
                                        "1000. Поиск сети ждёт до 120000 мс."));
    QCommandLineOption search(QStringLiteral("search"),
                              QStringLiteral("Нет ответа — автонастройка параметров порта."));
    QCommandLineOption mode(QStringLiteral("mode"),
                            QStringLiteral("Записать режим работы, например 19200,8,N,1."),
                            QStringLiteral("режим"));
    QCommandLineOption templ(QStringLiteral("template"),
                             QStringLiteral("Записать режим по шаблону шага 3: %1.")
                                 .arg(TemplateNames().join(QStringLiteral(", "))),
                             QStringLiteral("имя"));
    QCommandLineOption network(QStringLiteral("network"),
                               QStringLiteral("search — всегда искать сеть (RECONF); keep — "
                                              "только существующая. По умолчанию поиск, если "
                                              "у базы нет сети."),
                               QStringLiteral("search|keep"));
    QCommandLineOption rounds(QStringLiteral("rounds"),
                              QStringLiteral("Кругов опроса всех абонентов (0 — без опроса); по "
                                             "умолчанию 1."),
                              QStringLiteral("N"));
    QCommandLineOption forTime(QStringLiteral("for"),
                               QStringLiteral("Опрашивать это время: 60s, 5m, 1h."),
                               QStringLiteral("время"));
    QCommandLineOption report(QStringLiteral("report"),
                              QStringLiteral("Файл отчёта (.pdf или .html); {port} — имя порта, "
                                             "например report-{port}.pdf."),
                              QStringLiteral("файл"));
    QCommandLineOption requireLink(QStringLiteral("require-link"),
                                   QStringLiteral("Код 5, если у абонента нет связи."));
    QCommandLineOption minLevel(QStringLiteral("min-level"),
                                QStringLiteral("Код 5, если средний уровень абонента ниже, дБ "
                                               "(например -70)."),
                                QStringLiteral("дБ"));
    QCommandLineOption remarks(QStringLiteral("remarks"), QStringLiteral("Примечания для отчёта."),
                               QStringLiteral("текст"));
    QCommandLineOption remarksFile(QStringLiteral("remarks-file"),
                                   QStringLiteral("Примечания для отчёта из файла (UTF-8)."),
                                   QStringLiteral("файл"));
    for (const QCommandLineOption* o : {&search, &mode, &templ, &network, &rounds, &forTime,
                                        &report, &requireLink, &minLevel, &remarks, &remarksFile})
        parser.addOption(*o);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);
    const TPlan plan = readPlan(parser, search, mode, templ, network, rounds, forTime, report,
                                requireLink, minLevel, remarks, remarksFile);

    TCliSession session(ReadCommon(parser, common));
    // Asked before the port is opened: a port whose line settings cannot be controlled is refused
    // up front and not halfway through a run.
    if (plan.search)
        session.RequireLineControl(QStringLiteral("--search"));
    if (plan.mode)
        session.RequireLineControl(parser.isSet(mode) ? QStringLiteral("--mode")
                                                      : QStringLiteral("--template"));
    // Set before the first step, so the report carries the remarks even if opening the port fails.
    Session().remarks = plan.remarks;
    QString reportPath = plan.report;
    // For a port tagged ttyUSB0, "report-{port}.pdf" becomes "report-ttyUSB0.pdf". Without the
    // placeholder the name stays as given.
    reportPath.replace(QLatin1String("{port}"), portTag(session.Options().port));
    SetContext(QStringLiteral("report"), reportPath.isEmpty() ? QJsonValue() : reportPath);
    SetContext(QStringLiteral("stoppedAt"), QJsonValue());
    // The steps' own keys, there whether or not the step ran.
    for (const char* key : {"searched", "mode", "template", "sent", "confirmed", "pingAnswered"})
        SetContext(QLatin1String(key), QJsonValue());
    TSteps steps;

    // Holds the first failure. A later one, of the report, is only printed when this is already
    // set.
    std::optional<Failure> failed;
    try {
        runSteps(session, plan, steps);
    } catch (const Failure& f) {
        failed = f;
        // Failed marks the step as failed and returns its code name, which goes to stoppedAt; the
        // remarks below get the Russian name through stepName.
        const QString step = steps.Failed();
        SetContext(QStringLiteral("stoppedAt"), step);
        // Where it stopped, in the report too: after the engineer's remarks.
        QString& r = Session().remarks;
        // The blank line sets the note off from the engineer's text and is left out when there is
        // none. The note must be added before SessionReportData is called, or the report would not
        // say where the run stopped.
        r += (r.trimmed().isEmpty() ? QString() : QStringLiteral("\n\n")) +
             QStringLiteral("rflink commission остановлен на шаге «%1»: %2")
                 .arg(stepName(step), f.message);
    }

    if (!reportPath.isEmpty()) {
        steps.Start(QStringLiteral("report"));
        QString error;
        const TReportData data = SessionReportData(session.Port(), QStringLiteral("rflink"));
        if (SaveReport(data, reportPath, ReportFormatFor(reportPath, TReportFormat::Pdf), &error)) {
            steps.Done();
            PrintNotice(QStringLiteral("отчёт: ") + reportPath);
        } else {
            // Without an earlier failure this one becomes the run's own, with exRefused and
            // stoppedAt "report". With one, both codes stay those of the step that failed first,
            // and the unwritten report is just a notice.
            const QString step = steps.Failed();
            const QString message =
                QStringLiteral("%1: отчёт не записан: %2").arg(reportPath, error);
            if (failed) {
                PrintNotice(message);
            } else {
                SetContext(QStringLiteral("stoppedAt"), step);
                failed = Failure{exRefused, message,  false, QStringLiteral("report-failed"),
                                 0,         QString()};
            }
        }
    } else {
        steps.Skip(QStringLiteral("report"));
    }

    // Gathered after the steps and the report, so remarks include the note on where the run
    // stopped. Each fact becomes a key of its own in the context, beside "steps" and "report".
    const QJsonObject facts = sessionFacts();
    for (auto it = facts.begin(); it != facts.end(); ++it)
        SetContext(it.key(), it.value());
    // findings only ever sets this to true, so it has to start as false.
    bool notMet = false;
    const QJsonArray found = findings(plan, &notMet);
    // Stored ahead of both throws below, so a failed run has its findings in the context as well.
    SetContext(QStringLiteral("findings"), found);
    // Comes before the notMet check: when a step failed, its code wins over exNotMet, since the
    // demands were judged on incomplete data.
    if (failed)
        throw *failed;

    PrintSignalSummary();
    for (const QJsonValue& f : found)
        PrintLine(QStringLiteral("Замечание: ") + findingText(f.toObject()));
    // Thrown after the summary and the findings are printed, so the engineer sees which
    // subscribers fell short. The report, if asked for, is already written by now.
    if (notMet)
        throw Failure{exNotMet,
                      QStringLiteral("Требования не выполнены (--require-link, --min-level): %1")
                          .arg(found.size()),
                      false, QStringLiteral("not-met")};
    PrintDocument(QStringLiteral("result"));
    return exDone;
}

} // namespace cli
