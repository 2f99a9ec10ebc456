// The signal history on the device link alone (no widget): statistics and
// bounds from scripted polls, the CSV file read back, the trend.
#include "SignalSamples.h"
#include "signal/uSignalHistory.h"

#include <QCoreApplication>
#include <QTest>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <ctime>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {
// Drives TSignalHistory with times passed in as numbers, so no result depends on the clock. feed()
// turns a script into calls, and the statistics and stored samples are then read by the index that
// IndexOf gives. Order matters: BeginPoll opens a poll, and only a reply from the row being polled
// counts as its answer, while any reply is stored as a sample. The CSV tests go through real files
// in a temporary directory, and the trend test needs samples only.
constexpr qint64 kT0 = 1'800'000'000'000; // a fixed wall-clock time

QString addressOf(int row)
{
    return QStringLiteral("00:1A:2B:3C:4D:%1").arg(row, 2, 10, QChar('0'));
}

// Feeds the history from a script of words, 100 ms apart:
//   pN      a request to row N        rN=L / rN=D  a reply from row N (level / no link)
//   e       the poll's wait is over   n            a new polling run
//   x       "Сбросить"                +MS          the clock moves on by MS
void feed(TSignalHistory& h, const QString& script)
{
    qint64 t = kT0;
    for (const QString& w : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Every word costs 100 ms, "+MS" included, so "+500" moves the clock by 600. The day-limit
        // rows below depend on this.
        t += 100;
        if (w.startsWith(QLatin1Char('+'))) {
            t += w.mid(1).toLongLong();
        } else if (w.startsWith(QLatin1Char('p'))) {
            const int row = w.mid(1).toInt();
            h.BeginPoll(row, addressOf(row), t);
        } else if (w.startsWith(QLatin1Char('r'))) {
            // The row is what lies between "r" and "=": in "r12=-5" the "=" is at 3, so two
            // characters are taken from position 1.
            const int row = w.mid(1, w.indexOf(QLatin1Char('=')) - 1).toInt();
            const QString level = w.mid(w.indexOf(QLatin1Char('=')) + 1);
            h.RecordReply(
                row, addressOf(row),
                level == QLatin1String("D") ? std::nullopt : std::optional<int>(level.toInt()), t);
        } else if (w == QLatin1String("e")) {
            h.EndPoll(t);
        } else if (w == QLatin1String("n")) {
            h.BeginRun();
        } else if (w == QLatin1String("x")) {
            h.Reset(t);
        }
    }
}

QString optionalText(const std::optional<int>& v) { return v ? QString::number(*v) : QString(); }

// "ok:-20 no-answer no-link" for a subscriber's stored samples.
QString samplesText(const std::deque<TSignalSample>& samples)
{
    QStringList out;
    for (const TSignalSample& s : samples)
        out << (s.status == TSignalStatus::Ok ? QStringLiteral("ok:%1").arg(s.level)
                                              : SignalStatusName(s.status));
    return out.join(QLatin1Char(' '));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The export's lines after the byte-order mark and the header.
QStringList csvLines(const TSignalHistory& h)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!h.WriteCsv(out))
        return {QStringLiteral("write failed")};
    QStringList lines = QString::fromUtf8(out.data().mid(3)).split(QStringLiteral("\r\n"));
    lines.removeFirst();
    lines.removeLast(); // after the last CR LF
    return lines;
}

// The process's zone set for a while, as TZ sets it for the C library and Qt.
class ZoneScope {
public:
    explicit ZoneScope(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};
} // namespace

class TestSignalHistory : public QObject {
    Q_OBJECT
private slots:
    // Row 1's statistics and stored samples after a script of polls.
    void statistics_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("samples");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<double>("mean"); // NaN: none
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("asked");
        QTest::addColumn<double>("loss"); // NaN: none

        // NaN never equals itself, so it serves only as a mark for "no value" and is tested with
        // qIsNaN, not compared.
        const double none = qQNaN();
        QTest::newRow("answered polls") << "p1 r1=-20 e p1 r1=-11 e"
                                        << "ok:-20 ok:-11"
                                        << "-20"
                                        << "-11" << -15.5 << 2 << 2 << 0.0;
        // No link counts as answered but stays out of min, max and mean: the mean is -30 from one
        // level, while answered is 2 of 2.
        QTest::newRow("no link answers, without a level") << "p1 r1=D e p1 r1=-30 e"
                                                          << "no-link ok:-30"
                                                          << "-30"
                                                          << "-30" << -30.0 << 2 << 2 << 0.0;
        // One answer to four requests is a loss of 75 %.
        QTest::newRow("no answer within the wait") << "p1 e p1 r1=-5 e p1 e p1 e"
                                                   << "no-answer ok:-5 no-answer no-answer"
                                                   << "-5"
                                                   << "-5" << -5.0 << 1 << 4 << 75.0;
        // The reply comes while row 2 is being polled. Row 1's poll has already ended as no-answer
        // and is not corrected, so loss stays 100 % although a level is known.
        QTest::newRow("late reply is a sample, not an answer") << "p1 e p2 r1=-7 e"
                                                               << "no-answer ok:-7"
                                                               << "-7"
                                                               << "-7" << -7.0 << 0 << 1 << 100.0;
        // Both levels enter the samples and the mean, (-5 - 9) / 2 = -7, but answered must not
        // exceed asked.
        QTest::newRow("second reply in one poll counted once") << "p1 r1=-5 r1=-9 e"
                                                               << "ok:-5 ok:-9"
                                                               << "-9"
                                                               << "-5" << -7.0 << 1 << 1 << 0.0;
        QTest::newRow("reply for another subscriber answers nothing")
            << "p1 r2=-3 e"
            << "no-answer" << QString() << QString() << none << 0 << 1 << 100.0;
        // The -30 from before the reset is still stored, yet min is -10 and only the poll after
        // the reset is counted.
        QTest::newRow("reset starts afresh, samples stay") << "p1 r1=-30 e p1 e x p1 r1=-10 e"
                                                           << "ok:-30 no-answer ok:-10"
                                                           << "-10"
                                                           << "-10" << -10.0 << 1 << 1 << 0.0;
        // The level counts towards min, max and mean, but with nothing asked there is no loss
        // figure, not even 0 %.
        QTest::newRow("poll under way at the reset not counted")
            << "p1 x r1=-10 e"
            << "ok:-10"
            << "-10"
            << "-10" << -10.0 << 0 << 0 << none;
        // BeginRun discards the open poll: it leaves no no-answer sample and is not counted, so
        // asked is 1, not 2.
        QTest::newRow("poll cut short by a stop is dropped") << "p1 n p1 r1=-3 e"
                                                             << "ok:-3"
                                                             << "-3"
                                                             << "-3" << -3.0 << 1 << 1 << 0.0;
        QTest::newRow("end without a poll does nothing")
            << "e e" << QString() << QString() << QString() << none << 0 << 0 << none;
        // The first reply is at 200 ms and the second at 86399600, so the older sample is 600 ms
        // short of 24 h.
        QTest::newRow("24 h kept") << "p1 r1=-20 e +86399000 p1 r1=-10 e"
                                   << "ok:-20 ok:-10"
                                   << "-20"
                                   << "-10" << -15.0 << 2 << 2 << 0.0;
        // Here the replies are 86400400 ms apart, 400 ms over the limit. The sample goes, but the
        // counters keep it, so min is still -20 and the mean -15.
        QTest::newRow("older than 24 h dropped, still counted")
            << "p1 r1=-20 e +86400000 p1 r1=-10 e"
            << "ok:-10"
            << "-20"
            << "-10" << -15.0 << 2 << 2 << 0.0;
        // The whole int range passes through unclamped, and neither end is taken for "no level".
        // The sum is -1, hence the mean of -0.5.
        QTest::newRow("extreme levels from the device") << "p1 r1=2147483647 e p1 r1=-2147483648 e"
                                                        << "ok:2147483647 ok:-2147483648"
                                                        << "-2147483648"
                                                        << "2147483647" << -0.5 << 2 << 2 << 0.0;
    }
    void statistics()
    {
        QFETCH(QString, script);
        QFETCH(QString, samples);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(double, mean);
        QFETCH(int, answered);
        QFETCH(int, asked);
        QFETCH(double, loss);

        TSignalHistory h;
        feed(h, script);
        const int i = h.IndexOf(1, addressOf(1));
        // A row that expects no samples may also have no subscriber at all, and then there is no
        // index to ask Stats for.
        if (samples.isEmpty() && i < 0)
            return; // nothing was ever asked of row 1
        QVERIFY(i >= 0);
        const TSignalStats st = h.Stats(i);
        QCOMPARE(samplesText(h.Samples(i)), samples);
        QCOMPARE(optionalText(st.min), min);
        QCOMPARE(optionalText(st.max), max);
        // Presence is compared first, so that the value is read only where there is one.
        QCOMPARE(st.mean.has_value(), !qIsNaN(mean));
        if (st.mean)
            QCOMPARE(*st.mean, mean);
        QCOMPARE(st.answered, answered);
        QCOMPARE(st.asked, asked);
        QCOMPARE(st.lossPercent().has_value(), !qIsNaN(loss));
        if (st.lossPercent())
            QCOMPARE(*st.lossPercent(), loss);
    }

    // A subscriber is a row with its address; the reset time is the
    // statistics' start for those known then, the first poll for later ones.
    void subscribersAndSince()
    {
        TSignalHistory h;
        h.BeginPoll(1, addressOf(1), kT0);
        h.RecordReply(1, addressOf(1), -10, kT0 + 50);
        // The same row number with another address is another subscriber and gets index 1.
        h.RecordReply(1, QStringLiteral("00:1A:2B:3C:4D:99"), -12, kT0 + 60); // re-searched row
        QCOMPARE(h.SubscriberCount(), 2);
        QCOMPARE(h.Stats(0).sinceMsecs, kT0);
        h.Reset(kT0 + 1000);
        // First polled after the reset, so its statistics start at its own poll, not at the reset.
        h.BeginPoll(2, addressOf(2), kT0 + 2000);
        QCOMPARE(h.SubscriberCount(), 3);
        QCOMPARE(h.ResetMsecs(), kT0 + 1000);
        QCOMPARE(h.Stats(0).sinceMsecs, kT0 + 1000);
        QCOMPARE(h.Stats(2).sinceMsecs, kT0 + 2000);
        QCOMPARE(h.Stats(0).last->level, -10); // the last sample outlives the reset
        // Unlike Reset, Clear forgets the subscribers as well, and the reset time goes back to 0.
        h.Clear();
        QCOMPARE(h.SubscriberCount(), 0);
        QCOMPARE(h.ResetMsecs(), 0);
    }

    // However fast the polls come, a subscriber never keeps more than the cap.
    void sampleCountBound()
    {
        TSignalHistory h;
        const int n = TSignalHistory::kMaxSamples + 10;
        // The integer division gives a hundred replies the same time. Even the largest int count
        // would span under 24 h this way, so only the cap can drop samples here, never their age.
        for (int k = 0; k < n; ++k)
            h.RecordReply(1, addressOf(1), -(k % 40), kT0 + k / 100); // 100 a millisecond
        QCOMPARE(int(h.Samples(0).size()), TSignalHistory::kMaxSamples);
        // The ten oldest are gone, so the front is the sample made with k = 10.
        QCOMPARE(h.Samples(0).front().level, -(10 % 40));
        // The statistics still count the dropped levels.
        QCOMPARE(h.Stats(0).levels, n);
        // Every subscriber may hold kMaxSamples of these, so a field that enlarges the struct is
        // multiplied by the cap.
        QCOMPARE(sizeof(TSignalSample), size_t(16));
    }

    void csvReadBack()
    {
        TSignalHistory h;
        // Two subscribers interleaved in time, every status, and an address
        // that holds the separator and a quotation mark.
        const QString odd = QStringLiteral("AB;CD\"EF");
        h.BeginRun();
        h.BeginPoll(1, addressOf(1), kT0);
        h.RecordReply(1, addressOf(1), -17, kT0 + 120);
        h.BeginPoll(2, odd, kT0 + 300);
        h.EndPoll(kT0 + 1300);
        h.BeginPoll(1, addressOf(1), kT0 + 1310);
        h.RecordReply(1, addressOf(1), std::nullopt, kT0 + 1405);
        h.RecordReply(2, odd, -3, kT0 + 1406);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("signal.csv"));
        QVERIFY(h.SaveCsv(path));
        const QByteArray bytes = readFile(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        const QStringList lines =
            QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 QStringLiteral("Время;Дата и время;Номер;Адрес;Уровень, дБ;Состояние"));
        const QStringList expected = {
            "120;1;00:1A:2B:3C:4D:01;-17;ok",
            "1300;2;\"AB;CD\"\"EF\";;no-answer",
            "1405;1;00:1A:2B:3C:4D:01;;no-link",
            "1406;2;\"AB;CD\"\"EF\";-3;ok",
        };
        QCOMPARE(lines.size(), expected.size() + 1);
        for (int k = 0; k < expected.size(); ++k) {
            const QString line = lines[k + 1];
            const QString time = line.section(QLatin1Char(';'), 0, 0);
            // ISO 8601 to the millisecond, with the zone, read back to the same instant.
            QVERIFY2(QRegularExpression(
                         QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                                        "(Z|[+-]\\d\\d:\\d\\d)$"))
                         .match(time)
                         .hasMatch(),
                     qPrintable(time));
            const QDateTime at = QDateTime::fromString(time, Qt::ISODateWithMs);
            // Beside it the same local time in the form a spreadsheet reads as
            // a date and time.
            const QString local = line.section(QLatin1Char(';'), 1, 1);
            QCOMPARE(local, at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            QCOMPARE(QString::number(at.toMSecsSinceEpoch() - kT0) + ";" +
                         line.section(QLatin1Char(';'), 2),
                     expected[k]);
        }
    }

    // A text cell that a spreadsheet would run as a formula is written as
    // text; the separator, quotes and line breaks are quoted as before.
    void csvHostileCells_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cell");
        QTest::newRow("=") << "=cmd|' /C calc'!A"
                           << "'=cmd|' /C calc'!A";
        QTest::newRow("+") << "+1+cmd|' /C calc'!A"
                           << "'+1+cmd|' /C calc'!A";
        QTest::newRow("-") << "-2+3+cmd|' /C calc'!A"
                           << "'-2+3+cmd|' /C calc'!A";
        QTest::newRow("@") << "@SUM(1+1)*cmd|' /C calc'!A"
                           << "'@SUM(1+1)*cmd|' /C calc'!A";
        QTest::newRow("tab") << "\t=1+1"
                             << "'\t=1+1";
        QTest::newRow("carriage return, quoted") << "\r=1+1"
                                                 << "\"'\r=1+1\"";
        QTest::newRow("formula with a separator") << "=1;2"
                                                  << "\"'=1;2\"";
        QTest::newRow("formula with quotes") << "=\"x\""
                                             << "\"'=\"\"x\"\"\"";
        QTest::newRow("separator and quote") << "AB;CD\"EF"
                                             << "\"AB;CD\"\"EF\"";
        QTest::newRow("line feed") << "AB\nCD"
                                   << "\"AB\nCD\"";
        QTest::newRow("a number is no formula") << "-17"
                                                << "-17";
        QTest::newRow("a lone dash") << "-"
                                     << "-";
        QTest::newRow("= later on") << "A=1+1"
                                    << "A=1+1";
        QTest::newRow("address") << "00:1A:2B:3C:4D:01"
                                 << "00:1A:2B:3C:4D:01";
    }
    void csvHostileCells()
    {
        QFETCH(QString, address);
        QFETCH(QString, cell);
        TSignalHistory h;
        h.BeginPoll(1, address, kT0);
        h.RecordReply(1, address, -12, kT0 + 10);
        const QStringList lines = csvLines(h);
        QCOMPARE(lines.size(), 1);
        // The address is the fourth field; the level and the status, after
        // it, hold no separator.
        QCOMPARE(lines[0].section(QLatin1Char(';'), 3, -3), cell);
        QCOMPARE(lines[0].section(QLatin1Char(';'), -2), QStringLiteral("-12;ok"));
    }

    // The zone's offset is read once per stretch between its changes: the
    // times written are those of the clock sample by sample, across a
    // change to summer time and back, a change of half an hour, a zone
    // without changes and one given by a rule alone.
    void csvTimesAcrossZoneChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("New York") << QByteArray("America/New_York");
        QTest::newRow("Lord Howe, half an hour") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("Moscow, no change") << QByteArray("Europe/Moscow");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("a rule") << QByteArray("EST5EDT,M3.2.0,M11.1.0");
    }
    void csvTimesAcrossZoneChanges()
    {
        QFETCH(QByteArray, zone);
        ZoneScope scope(zone);
        // A day around each of the next two changes after kT0 (or any day).
        QList<qint64> centres;
        QDateTime at = QDateTime::fromMSecsSinceEpoch(kT0, QTimeZone::utc());
        for (int k = 0; k < 2; ++k) {
            const QTimeZone::OffsetData next = QTimeZone(zone).nextTransition(at);
            at = next.atUtc.isValid() ? next.atUtc : at.addDays(100);
            centres << at.toMSecsSinceEpoch();
        }
        for (const qint64 centre : centres) {
            TSignalHistory h;
            QList<qint64> times;
            for (qint64 t = centre - 12 * 3'600'000; t < centre + 12 * 3'600'000; t += 7 * 60'000)
                times << t;
            for (const qint64 edge : {centre - 1, centre, centre + 1})
                times << edge;
            std::sort(times.begin(), times.end());
            for (const qint64 t : times)
                h.RecordReply(1, addressOf(1), -20, t);
            const QStringList lines = csvLines(h);
            QCOMPARE(lines.size(), times.size());
            for (int k = 0; k < times.size(); ++k) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(times[k]);
                const QString expected =
                    local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs) + ";" +
                    local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                QCOMPARE(lines[k].section(QLatin1Char(';'), 0, 1), expected);
            }
        }
    }

    // The file is replaced as a whole: a write that fails leaves the old
    // one, and no stray temporary file.
    void csvFailureKeepsOldFile()
    {
        TSignalHistory h;
        for (int k = 0; k < 200; ++k)
            h.RecordReply(1, addressOf(1), -20, kT0 + k * 100);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("signal.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
#ifndef Q_OS_UNIX
        QSKIP("a file size limit is set with setrlimit, which this system lacks");
#else
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        QString error;
        const bool ok = h.SaveCsv(path, &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("файл больше допустимого системой размера"));
        QCOMPARE(readFile(path), QByteArray("old contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"signal.csv"});
        QVERIFY(!h.SaveCsv(dir.filePath(QStringLiteral("gone/signal.csv")), &error));
        QCOMPARE(error, QStringLiteral("такой папки нет"));
#endif
    }

    void trend_data()
    {
        QTest::addColumn<QString>("samples"); // ms before "now":level
        QTest::addColumn<int>("trend");
        // Times count from the start of the 5 s window, so 1000 is 4 s before now and 4000 is 1 s
        // before it.
        QTest::newRow("rising") << "1000:-30 2000:-29 3000:-28 4000:-27"
                                << int(TSignalTrend::Rising);
        QTest::newRow("falling") << "1000:-20 2500:-22 4000:-24" << int(TSignalTrend::Falling);
        QTest::newRow("wobbling about one level")
            << "500:-20 1500:-21 2500:-20 3500:-19 4500:-20" << int(TSignalTrend::Steady);
        // A single level has nothing to be compared with, which is Unknown and not Steady.
        QTest::newRow("one level is no trend") << "4000:-20" << int(TSignalTrend::Unknown);
        // Negative times lie before the window. Counted in, -40 and -30 would turn the level
        // stretch at -20 into a rise.
        QTest::newRow("older rise left out")
            << "-9000:-40 -8000:-30 1000:-20 4000:-20" << int(TSignalTrend::Steady);
        // The two levels left, -30 and -25, are enough for a trend.
        QTest::newRow("gaps left out")
            << "1000:-30 2000:D 3000:- 4000:-25" << int(TSignalTrend::Rising);
        // Now is at 5000, so the -5 at 6000 lies ahead of it and would otherwise read as a rise.
        QTest::newRow("samples after now left out")
            << "1000:-20 4000:-20 6000:-5" << int(TSignalTrend::Steady);
    }
    void trend()
    {
        QFETCH(QString, samples);
        QFETCH(int, trend);
        // Times are given from the window's start, 5 s before now.
        const qint64 now = kT0 + 5000;
        // Compared as int because the data column holds the enum's value as an int.
        QCOMPARE(int(TSignalHistory::Trend(SamplesFrom(samples, kT0), now, 5000)), trend);
    }
};

int main(int argc, char** argv)
{
    // The core application is enough for these tests, so they run without a display.
    QCoreApplication app(argc, argv);
    TestSignalHistory tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_signalhistory.moc"
