// rflink rssi: the signal monitor — the network tested as on entering step 4,
// then the polling thread asks every subscriber's level in turn, as the bar
// button does, with the same waits; one line per answer.
#include "cli/CliOutput.h"
#include "cli/CmdNetwork.h"
#include "cli/Subcommands.h"
#include "link/uSession.h"
#include "signal/uThRSSI.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace cli {

namespace {

// The poll's own wait for a reply.
const int kPollWaitMs = 1000;

class TPoller {
public:
    TPoller(TCliSession& session, int polls) : m_session(session), m_polls(polls)
    {
        TCliHost& host = session.Host();
        host.OnTraced = [this](const QString& text, bool sent) {
            if (sent && text.startsWith(QLatin1String("SEND RSSI ")))
                requestSent(text.mid(10).toInt());
        };
        host.OnLevel = [this](int row, std::optional<int> level) { answer(row, level); };
        host.OnPortFailure = [this] { m_loop.quit(); };
        session.OnInterrupt = [this] { m_loop.quit(); };
        m_lastPollEnds.setSingleShot(true);
        m_lastPollEnds.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_lastPollEnds, &QTimer::timeout, [this] {
            pollEnded();
            m_loop.quit();
        });
    }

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
        StartSignalPolling(Session().devices.RowCount() - 1);
        m_loop.exec();

        // The bar button's stop, then a wait until the thread has ended, so
        // that nothing runs after us.
        StopSignalPolling();
        ThRSSI::StopAllForShutdown();
    }

    int Answers() const { return m_answers; }

private:
    void requestSent(int index)
    {
        pollEnded();
        ++m_sent;
        m_index = index;
        m_answered = false;
        if (m_polls > 0 && m_sent >= m_polls)
            m_lastPollEnds.start(kPollWaitMs);
    }

    void pollEnded()
    {
        if (m_sent == 0 || m_answered)
            return;
        m_answered = true; // reported once
        const QString number = Session().devices.Cell(m_index + 1, TDeviceRows::colNumber);
        PrintNotice(QStringLiteral("абонент %1: нет ответа").arg(number));
    }

    void answer(int row, std::optional<int> level)
    {
        const TDeviceRecord& rows = Session().devices;
        ++m_answers;
        // With its offset from UTC, so that logs from several places compare.
        const QDateTime local = QDateTime::currentDateTime();
        const QDateTime now = local.toOffsetFromUtc(local.offsetFromUtc());
        const QString number = rows.Cell(row, TDeviceRows::colNumber);
        const QString address = rows.Cell(row, TDeviceRows::colAddress);
        PrintLine(
            QStringLiteral("%1  %2  %3  %4")
                .arg(now.toString(QStringLiteral("HH:mm:ss.zzz")), number, address,
                     level ? QStringLiteral("%1 дБ").arg(*level) : QStringLiteral("нет связи")));
        PrintJson(
            QJsonObject{{QStringLiteral("time"), now.toString(Qt::ISODateWithMs)},
                        {QStringLiteral("row"), row},
                        {QStringLiteral("number"), number},
                        {QStringLiteral("address"), address},
                        {QStringLiteral("link"), bool(level)},
                        {QStringLiteral("levelDb"), level ? QJsonValue(*level) : QJsonValue()}});
        m_answered = true;
        if (m_polls > 0 && m_sent >= m_polls) {
            m_lastPollEnds.stop();
            m_loop.quit();
        }
    }

    TCliSession& m_session;
    const int m_polls; // 0: until Ctrl-C
    QEventLoop m_loop;
    QTimer m_lastPollEnds;
    int m_sent = 0;
    int m_answers = 0;
    int m_index = 0;
    bool m_answered = true;
};

} // namespace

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
    int polls = parser.isSet(count) ? ReadNumber(parser, QStringLiteral("count"), 1, 1000000) : -1;
    if (parser.isSet(watch))
        polls = 0;

    TCliSession session(ReadCommon(parser, common));
    session.Open();

    if (!CheckNetworkState(session))
        throw Failure{exRefused, QStringLiteral("У базы нет сети: нужен «Поиск сети» (rflink "
                                                "network --search)")};
    if (RunLinkTest(session) != crDone)
        throw Failure{exNoAnswer, session.Host().LastNotice, true};
    PendingCommand = ckNone;
    const int rows = Session().devices.RowCount();
    if (rows <= 1)
        throw Failure{exRefused, QStringLiteral("В сети нет абонентов")};
    if (polls < 0)
        polls = rows - 1;

    TPoller poller(session, polls);
    poller.Run();
    session.CheckInterruptedOrFailed();
    if (poller.Answers() == 0)
        throw Failure{exNoAnswer, QStringLiteral("Абоненты не ответили")};
    session.SaveIfAsked();
    return exDone;
}

} // namespace cli
