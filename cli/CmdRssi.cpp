// rflink rssi: the signal monitor — the network tested as on entering step 4,
// then the polling thread asks every subscriber's level in turn, as the bar
// button does, with the same waits; one line per answer.
#include "cli/CmdRssi.h"

#include "cli/CliOutput.h"
#include "cli/CliSignals.h"
#include "cli/CmdNetwork.h"
#include "cli/Subcommands.h"
#include "link/uProtocol.h"
#include "link/uSession.h"
#include "signal/uSignalHistory.h"
#include "signal/uThRSSI.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace cli {

namespace {

// The poll's own wait for a reply.
const int kPollWaitMs = 1000;

// Turns the polling thread's events into counts and printed lines. The constructor hooks the
// host's and the session's callbacks, Run spins m_loop until one of them or a timer quits it, and
// the counts are read afterwards. Each callback has a single slot, so two pollers must not live on
// one session at once. A poll is open while m_answered is false; it is closed by its answer, by
// the next request or by m_lastPollEnds.
class TPoller {
public:
    // polls 0 and forMs 0: until Ctrl-C. records: a JSON record per poll.
    TPoller(TCliSession& session, int polls, qint64 forMs, bool records)
        : m_session(session), m_polls(polls), m_records(records)
    {
        TCliHost& host = session.Host();
        host.OnTraced = [this](const QString& text, bool sent) {
            // The prefix is 10 characters long, so mid(10) leaves the number: "SEND RSSI 3" gives
            // index 3. Received lines and other commands do not count as polls.
            if (sent && text.startsWith(QLatin1String("SEND RSSI ")))
                requestSent(text.mid(10).toInt());
        };
        host.OnLevel = [this](int row, std::optional<int> level) { answer(row, level); };
        host.OnPortFailure = [this] { m_loop.quit(); };
        session.OnInterrupt = [this] { m_loop.quit(); };
        m_lastPollEnds.setSingleShot(true);
        m_lastPollEnds.setTimerType(Qt::PreciseTimer);
        // Runs only if the last counted poll got no answer in time, as answer() stops this timer.
        QObject::connect(&m_lastPollEnds, &QTimer::timeout, [this] {
            // The last poll's wait is over: unanswered, the history counts
            // it as the next request would have made it count.
            SignalHistory().EndPoll(TSignalHistory::Now());
            pollEnded();
            m_loop.quit();
        });
        // Time is up: no further poll counts; the one out gets its wait.
        m_time.setSingleShot(true);
        QObject::connect(&m_time, &QTimer::timeout, [this] {
            // Setting the limit to what has been sent makes the open poll the last: with 7 sent
            // the limit becomes 7, and its answer ends the loop. The floor of 1 matters because 0
            // would mean no limit. With no poll open, which includes none sent yet, there is
            // nothing to wait for.
            m_polls = std::max(1, m_sent);
            if (m_answered)
                m_loop.quit();
            else
                m_lastPollEnds.start(kPollWaitMs);
        });
        // QTimer takes an int, so a longer time is cut to 2^30 ms, about 12 days. The clock starts
        // here, but can fire only once Run's loop is turning.
        if (forMs > 0)
            m_time.start(int(std::min<qint64>(forMs, 1 << 30)));
    }

    // The callbacks hold this object's address, so they must be gone before it is.
    ~TPoller()
    {
        TCliHost& host = m_session.Host();
        host.OnTraced = nullptr;
        host.OnLevel = nullptr;
        host.OnPortFailure = nullptr;
        m_session.OnInterrupt = nullptr;
    }

    // Polls until the count is done, Ctrl-C or a port failure; the thread
    // is stopped and gone on return.
    void Run()
    {
        // Row 0 is not a subscriber, hence one less than the row count: 5 rows mean 4 subscribers.
        StartSignalPolling(Session().devices.RowCount() - 1);
        m_loop.exec();

        // The bar button's stop, then a wait until the thread has ended, so
        // that nothing runs after us.
        StopSignalPolling();
        // Must come before the destructor clears the callbacks, while the thread could still
        // report through them.
        ThRSSI::StopAllForShutdown();
    }

    int Answers() const { return m_answers; }
    int Misses() const { return m_misses; }
    int Sent() const { return m_sent; }

private:
    void requestSent(int index)
    {
        // The previous poll is closed first, because pollEnded reports it by m_index and
        // m_answered, which are overwritten below.
        pollEnded();
        ++m_sent;
        m_index = index;
        m_answered = false;
        // No later request is expected to close the last poll, so a timer does it. With a count of
        // 3, polls 1 and 2 are closed by the request that follows them, and poll 3 by its answer
        // or by this timer.
        if (m_polls > 0 && m_sent >= m_polls)
            m_lastPollEnds.start(kPollWaitMs);
    }

    // Counts the open poll as a miss. It does nothing before the first request or once the poll
    // has been answered, so callers need not check.
    void pollEnded()
    {
        if (m_sent == 0 || m_answered)
            return;
        m_answered = true; // reported once
        ++m_misses;
        // Requests count subscribers from 0 while their table rows start at 1: "SEND RSSI 0"
        // belongs to row 1.
        record(QStringLiteral("miss"), m_index + 1, std::nullopt);
    }

    // One line for people, one "sample" or "miss" record for scripts.
    void record(const QString& kind, int row, std::optional<int> level)
    {
        const TDeviceRecord& rows = Session().devices;
        const QString number = rows.Cell(row, TDeviceRows::colNumber);
        const QString address = rows.Cell(row, TDeviceRows::colAddress);
        // Three outcomes are told apart: a miss (no reply, link null), a reply without a level
        // (link "none") and a reply with one (link "ok"). levelDb is a number only in the last
        // case.
        const bool miss = kind == QLatin1String("miss");
        PrintLine(QStringLiteral("%1  %2  %3  %4")
                      .arg(HumanTime(), number, address,
                           miss    ? QStringLiteral("нет ответа")
                           : level ? QStringLiteral("%1 дБ").arg(*level)
                                   : QStringLiteral("нет связи")));
        if (m_records)
            PrintDocument(kind,
                          {{QStringLiteral("row"), row},
                           {QStringLiteral("number"), number},
                           {QStringLiteral("address"), address},
                           {QStringLiteral("command"), Protocol::ComposeSignalRequest(row - 1)},
                           {QStringLiteral("link"), miss    ? QJsonValue()
                                                    : level ? QJsonValue("ok")
                                                            : QJsonValue("none")},
                           {QStringLiteral("levelDb"), level ? QJsonValue(*level) : QJsonValue()}});
    }

    // An answer without a level still counts as an answer: the subscriber has no link, but the
    // poll was replied to. Only silence is a miss.
    void answer(int row, std::optional<int> level)
    {
        ++m_answers;
        record(QStringLiteral("sample"), row, level);
        m_answered = true;
        // After the last counted poll the loop ends at once instead of sitting out the wait. The
        // timer is stopped so that it cannot close a poll already answered.
        if (m_polls > 0 && m_sent >= m_polls) {
            m_lastPollEnds.stop();
            m_loop.quit();
        }
    }

    TCliSession& m_session;
    int m_polls; // 0: until Ctrl-C or the time is up
    const bool m_records;
    QEventLoop m_loop;
    QTimer m_lastPollEnds;
    QTimer m_time;
    int m_sent = 0;
    int m_answers = 0;
    int m_misses = 0;
    int m_index = 0;
    // True means no poll is open; it starts so because nothing has been asked yet.
    bool m_answered = true;
};

QJsonValue sampleJson(const std::optional<TSignalSample>& sample)
{
    if (!sample)
        return QJsonValue();
    // The time is converted to a fixed offset from UTC because Qt writes a plain local time in ISO
    // form without its offset, and a script could not then place it.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(sample->msecs);
    return QJsonObject{{QStringLiteral("time"),
                        local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs)},
                       {QStringLiteral("status"), SignalStatusName(sample->status)},
                       {QStringLiteral("levelDb"), sample->status == TSignalStatus::Ok
                                                       ? QJsonValue(sample->level)
                                                       : QJsonValue()}};
}

template <typename T> QJsonValue optionalJson(const std::optional<T>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

// The counts are final when read: Run returns only after the thread has ended. The values follow
// the field order of TPollCounts.
TPollCounts PollSubscribers(TCliSession& session, int polls, qint64 forMs, bool records)
{
    TPoller poller(session, polls, forMs, records);
    poller.Run();
    return {poller.Sent(), poller.Answers(), poller.Misses()};
}

void PrintSignalSummary()
{
    const TSignalHistory& history = SignalHistory();
    const auto level = [](const std::optional<int>& v) {
        return v ? QString::number(*v) : QStringLiteral("—");
    };
    for (int i = 0; i < history.SubscriberCount(); ++i) {
        const TSignalStats st = history.Stats(i);
        // Empty when the history has no loss figure to give; a dash is printed then, as for a
        // missing level.
        const std::optional<double> loss = st.lossPercent();
        // The first arg call fills %1 to %5 in one go, so a "%" inside a number or address is not
        // taken for a marker; the later calls fill %6, %7 and %8 in order.
        PrintLine(QStringLiteral("%1  %2  мин. %3, сред. %4, макс. %5 дБ; ответы %6 / %7; "
                                 "потери %8 %")
                      .arg(Session().devices.Cell(st.row, TDeviceRows::colNumber), st.address,
                           level(st.min),
                           st.mean ? QString::number(*st.mean, 'f', 1) : QStringLiteral("—"),
                           level(st.max))
                      .arg(st.answered)
                      .arg(st.asked)
                      .arg(loss ? QString::number(*loss, 'f', 1) : QStringLiteral("—")));
    }
}

QJsonArray SignalSummaryJson()
{
    const TDeviceRecord& rows = Session().devices;
    QJsonArray summary;
    const TSignalHistory& history = SignalHistory();
    for (int i = 0; i < history.SubscriberCount(); ++i) {
        const TSignalStats st = history.Stats(i);
        // The number is looked up in the device table by the row the statistics keep, so the table
        // must still be the one that was polled.
        const QString number = rows.Cell(st.row, TDeviceRows::colNumber);
        summary.append(QJsonObject{
            {QStringLiteral("row"), st.row},
            {QStringLiteral("number"), number.isEmpty() ? QJsonValue() : QJsonValue(number)},
            {QStringLiteral("address"), st.address},
            {QStringLiteral("asked"), st.asked},
            {QStringLiteral("answered"), st.answered},
            {QStringLiteral("levels"), st.levels},
            {QStringLiteral("minDb"), optionalJson(st.min)},
            {QStringLiteral("maxDb"), optionalJson(st.max)},
            {QStringLiteral("meanDb"), optionalJson(st.mean)},
            {QStringLiteral("lossPercent"), optionalJson(st.lossPercent())},
            {QStringLiteral("last"), sampleJson(st.last)}});
    }
    return summary;
}

int RunRssi(const QStringList& arguments)
{
    QCommandLineParser parser;
    Describe(
        parser,
        QStringLiteral("Уровень сигнала абонентов: сеть проверяется, как при входе на шаг 4 "
                       "(STATE, GETADT, GETMAP), затем абоненты опрашиваются по очереди (SEND RSSI "
                       "n), как кнопкой «Индикатор уровня сигнала»: ответ ждётся до 1000 мс. "
                       "Строка на каждый ответ: время, №, адрес, уровень в дБ или «нет связи».\n"
                       "Без --count и --watch — один круг по всем абонентам. Ctrl-C завершает "
                       "опрос (код 130)."));
    CommonOptions common;
    common.AddTo(parser, QString());
    QCommandLineOption count(QStringLiteral("count"),
                             QStringLiteral("Число опросов (запросов SEND RSSI)."),
                             QStringLiteral("N"));
    QCommandLineOption watch(QStringLiteral("watch"), QStringLiteral("Опрашивать до Ctrl-C."));
    parser.addOption(count);
    parser.addOption(watch);
    ParseOrFail(parser, arguments);
    RejectPositional(parser);
    if (parser.isSet(count) && parser.isSet(watch))
        throw Failure{exUsage, QStringLiteral("--count и --watch вместе: укажите одно")};
    // -1 stands for neither option: one round, whose length is known only after the link test has
    // filled the device table. 0 is PollSubscribers' own sign for no limit.
    int polls = parser.isSet(count) ? ReadNumber(parser, QStringLiteral("count"), 1, 1000000) : -1;
    if (parser.isSet(watch))
        polls = 0;

    TCliSession session(ReadCommon(parser, common));
    session.Open();

    if (!CheckNetworkState(session))
        throw Failure{exRefused,
                      QStringLiteral("У базы нет сети: нужен «Поиск сети» (rflink "
                                     "network --search)"),
                      false, QStringLiteral("no-network")};
    // Must precede the reading of the row count: the test empties the device table and fills it
    // anew.
    if (RunLinkTest(session) != crDone)
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    PendingCommand = ckNone;
    const int rows = Session().devices.RowCount();
    if (rows <= 1)
        throw Failure{exRefused, QStringLiteral("В сети нет абонентов"), false,
                      QStringLiteral("no-subscribers")};
    // One round asks each subscriber once: 5 rows give 4 polls.
    if (polls < 0)
        polls = rows - 1;

    const TPollCounts poller = PollSubscribers(session, polls, 0, true);
    // The stream's last record, whichever way it ended: the polls and each
    // subscriber's statistics, as the signal history keeps them.
    SetContext(QStringLiteral("polls"), poller.sent);
    SetContext(QStringLiteral("answers"), poller.answers);
    SetContext(QStringLiteral("misses"), poller.misses);
    SetContext(QStringLiteral("subscribers"), SignalSummaryJson());
    // Ctrl-C is signal 2, which gives the code 130. SIGPIPE is left out because it means the
    // reader of the output has gone, so an end record would reach nobody.
    if (session.Interrupted() && StopSignal() && StopSignal() != SIGPIPE) {
        const int code = 128 + StopSignal();
        PrintDocument(QStringLiteral("end"), {{QStringLiteral("exitCode"), code},
                                              {QStringLiteral("signal"), StopSignal()}});
        try {
            // Throws for the interruption. The end record is already out, so the Failure is marked
            // as documented; it is caught by reference and rethrown with a bare throw, which keeps
            // the mark.
            session.CheckInterruptedOrFailed();
        } catch (Failure& f) {
            f.documented = true;
            throw;
        }
    }
    // Checked before the answers, so that a stopped run or a lost port is reported as such and not
    // as silent subscribers.
    session.CheckInterruptedOrFailed();
    if (poller.answers == 0)
        throw Failure{exNoAnswer, QStringLiteral("Абоненты не ответили")};
    // Reached only with at least one answer and no interruption; the end record then has a null
    // signal.
    session.SaveIfAsked();
    PrintDocument(QStringLiteral("end"), {{QStringLiteral("exitCode"), int(exDone)},
                                          {QStringLiteral("signal"), QJsonValue()}});
    return exDone;
}

} // namespace cli
