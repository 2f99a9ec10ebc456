// The signal history without a window or a port: statistics and bounds from
// scripted polls, the CSV file read back, the trend, the chart's lines and
// the alignment tone.
#include "TestMain.h"

#include "signal/uSignalHistory.h"
#include "windows/uAlignTone.h"
#include "windows/uSignalHistoryForm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {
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
        t += 100;
        if (w.startsWith(QLatin1Char('+'))) {
            t += w.mid(1).toLongLong();
        } else if (w.startsWith(QLatin1Char('p'))) {
            const int row = w.mid(1).toInt();
            h.BeginPoll(row, addressOf(row), t);
        } else if (w.startsWith(QLatin1Char('r'))) {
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

QString segmentsText(const QList<QList<QPointF>>& segments)
{
    QStringList out;
    for (const QList<QPointF>& seg : segments) {
        QStringList pts;
        for (const QPointF& p : seg)
            pts << QStringLiteral("%1:%2").arg(qint64(p.x()) - kT0).arg(p.y());
        out << pts.join(QLatin1Char(','));
    }
    return out.join(QLatin1Char('|'));
}

// Samples from "ms:level" words ("ms:D" no link, "ms:-" no answer, "n" a new run).
std::deque<TSignalSample> samplesFrom(const QString& words, qint64 base = kT0)
{
    std::deque<TSignalSample> out;
    quint16 run = 1;
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w == QLatin1String("n")) {
            ++run;
            continue;
        }
        TSignalSample s;
        s.msecs = base + w.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString v = w.section(QLatin1Char(':'), 1);
        s.status = v == QLatin1String("D")   ? TSignalStatus::NoLink
                   : v == QLatin1String("-") ? TSignalStatus::NoAnswer
                                             : TSignalStatus::Ok;
        s.level = s.status == TSignalStatus::Ok ? v.toInt() : 0;
        s.run = run;
        out.push_back(s);
    }
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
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

        const double none = qQNaN();
        QTest::newRow("answered polls") << "p1 r1=-20 e p1 r1=-11 e"
                                        << "ok:-20 ok:-11"
                                        << "-20"
                                        << "-11" << -15.5 << 2 << 2 << 0.0;
        QTest::newRow("no link answers, without a level") << "p1 r1=D e p1 r1=-30 e"
                                                          << "no-link ok:-30"
                                                          << "-30"
                                                          << "-30" << -30.0 << 2 << 2 << 0.0;
        QTest::newRow("no answer within the wait") << "p1 e p1 r1=-5 e p1 e p1 e"
                                                   << "no-answer ok:-5 no-answer no-answer"
                                                   << "-5"
                                                   << "-5" << -5.0 << 1 << 4 << 75.0;
        QTest::newRow("late reply is a sample, not an answer") << "p1 e p2 r1=-7 e"
                                                               << "no-answer ok:-7"
                                                               << "-7"
                                                               << "-7" << -7.0 << 0 << 1 << 100.0;
        QTest::newRow("second reply in one poll counted once") << "p1 r1=-5 r1=-9 e"
                                                               << "ok:-5 ok:-9"
                                                               << "-9"
                                                               << "-5" << -7.0 << 1 << 1 << 0.0;
        QTest::newRow("reply for another subscriber answers nothing")
            << "p1 r2=-3 e"
            << "no-answer" << QString() << QString() << none << 0 << 1 << 100.0;
        QTest::newRow("reset starts afresh, samples stay") << "p1 r1=-30 e p1 e x p1 r1=-10 e"
                                                           << "ok:-30 no-answer ok:-10"
                                                           << "-10"
                                                           << "-10" << -10.0 << 1 << 1 << 0.0;
        QTest::newRow("poll under way at the reset not counted")
            << "p1 x r1=-10 e"
            << "ok:-10"
            << "-10"
            << "-10" << -10.0 << 0 << 0 << none;
        QTest::newRow("poll cut short by a stop is dropped") << "p1 n p1 r1=-3 e"
                                                             << "ok:-3"
                                                             << "-3"
                                                             << "-3" << -3.0 << 1 << 1 << 0.0;
        QTest::newRow("end without a poll does nothing")
            << "e e" << QString() << QString() << QString() << none << 0 << 0 << none;
        QTest::newRow("24 h kept") << "p1 r1=-20 e +86399000 p1 r1=-10 e"
                                   << "ok:-20 ok:-10"
                                   << "-20"
                                   << "-10" << -15.0 << 2 << 2 << 0.0;
        QTest::newRow("older than 24 h dropped, still counted")
            << "p1 r1=-20 e +86400000 p1 r1=-10 e"
            << "ok:-10"
            << "-20"
            << "-10" << -15.0 << 2 << 2 << 0.0;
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
        if (samples.isEmpty() && i < 0)
            return; // nothing was ever asked of row 1
        QVERIFY(i >= 0);
        const TSignalStats st = h.Stats(i);
        QCOMPARE(samplesText(h.Samples(i)), samples);
        QCOMPARE(optionalText(st.min), min);
        QCOMPARE(optionalText(st.max), max);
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
        h.RecordReply(1, QStringLiteral("00:1A:2B:3C:4D:99"), -12, kT0 + 60); // re-searched row
        QCOMPARE(h.SubscriberCount(), 2);
        QCOMPARE(h.Stats(0).sinceMsecs, kT0);
        h.Reset(kT0 + 1000);
        h.BeginPoll(2, addressOf(2), kT0 + 2000);
        QCOMPARE(h.SubscriberCount(), 3);
        QCOMPARE(h.ResetMsecs(), kT0 + 1000);
        QCOMPARE(h.Stats(0).sinceMsecs, kT0 + 1000);
        QCOMPARE(h.Stats(2).sinceMsecs, kT0 + 2000);
        QCOMPARE(h.Stats(0).last->level, -10); // the last sample outlives the reset
        h.Clear();
        QCOMPARE(h.SubscriberCount(), 0);
        QCOMPARE(h.ResetMsecs(), 0);
    }

    // However fast the polls come, a subscriber never keeps more than the cap.
    void sampleCountBound()
    {
        TSignalHistory h;
        const int n = TSignalHistory::kMaxSamples + 10;
        for (int k = 0; k < n; ++k)
            h.RecordReply(1, addressOf(1), -(k % 40), kT0 + k / 100); // 100 a millisecond
        QCOMPARE(int(h.Samples(0).size()), TSignalHistory::kMaxSamples);
        QCOMPARE(h.Samples(0).front().level, -(10 % 40));
        QCOMPARE(h.Stats(0).levels, n);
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
        QCOMPARE(lines.value(0), QStringLiteral("Время;Номер;Адрес;Уровень, дБ;Состояние"));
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
            const qint64 ms = QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch();
            QCOMPARE(QString::number(ms - kT0) + line.mid(time.size()), expected[k]);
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
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(path), QByteArray("old contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"signal.csv"});
        QVERIFY(!h.SaveCsv(dir.filePath(QStringLiteral("gone/signal.csv"))));
    }

    void trend_data()
    {
        QTest::addColumn<QString>("samples"); // ms before "now":level
        QTest::addColumn<int>("trend");
        QTest::newRow("rising") << "1000:-30 2000:-29 3000:-28 4000:-27"
                                << int(TSignalTrend::Rising);
        QTest::newRow("falling") << "1000:-20 2500:-22 4000:-24" << int(TSignalTrend::Falling);
        QTest::newRow("wobbling about one level")
            << "500:-20 1500:-21 2500:-20 3500:-19 4500:-20" << int(TSignalTrend::Steady);
        QTest::newRow("one level is no trend") << "4000:-20" << int(TSignalTrend::Unknown);
        QTest::newRow("older rise left out")
            << "-9000:-40 -8000:-30 1000:-20 4000:-20" << int(TSignalTrend::Steady);
        QTest::newRow("gaps left out")
            << "1000:-30 2000:D 3000:- 4000:-25" << int(TSignalTrend::Rising);
        QTest::newRow("samples after now left out")
            << "1000:-20 4000:-20 6000:-5" << int(TSignalTrend::Steady);
    }
    void trend()
    {
        QFETCH(QString, samples);
        QFETCH(int, trend);
        // Times are given from the window's start, 5 s before now.
        const qint64 now = kT0 + 5000;
        QCOMPARE(int(TSignalHistory::Trend(samplesFrom(samples), now, 5000)), trend);
    }

    void chartSegments_data()
    {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("maxPoints");
        QTest::addColumn<QString>("segments"); // ms:dB, ',' within a line, '|' between lines
        QTest::newRow("one line") << "0:-10 200:-12 400:-11" << 0LL << 1000LL << 100
                                  << "0:-10,200:-12,400:-11";
        QTest::newRow("no link and no answer break it")
            << "0:-10 200:D 400:-11 600:-12 800:- 1000:-13" << 0LL << 1000LL << 100
            << "0:-10|400:-11,600:-12|1000:-13";
        QTest::newRow("a new run breaks it")
            << "0:-10 200:-11 n 9000:-20" << 0LL << 10000LL << 100 << "0:-10,200:-11|9000:-20";
        QTest::newRow("only the span")
            << "0:-10 200:-11 400:-12 600:-13" << 200LL << 400LL << 100 << "200:-11,400:-12";
        QTest::newRow("nothing but gaps") << "0:D 200:-" << 0LL << 1000LL << 100 << "";
        QTest::newRow("many samples: lowest and highest of each slice")
            << "0:-10 100:-30 200:-20 300:-5 500:-7 600:-8 700:-9 800:-6" << 0LL << 999LL << 4
            << "100:-30,300:-5,700:-9,800:-6";
        QTest::newRow("many samples: a slice of gaps breaks")
            << "0:-10 100:-11 200:-12 500:D 600:- 700:D 800:-20 900:-21" << 0LL << 999LL << 6
            << "0:-10,200:-12|800:-20,900:-21";
    }
    void chartSegments()
    {
        QFETCH(QString, samples);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, maxPoints);
        QFETCH(QString, segments);
        QCOMPARE(segmentsText(
                     SignalChart::Segments(samplesFrom(samples), kT0 + from, kT0 + to, maxPoints)),
                 segments);
    }

    void bands_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("band");
        QTest::newRow("-12 green") << -12 << 2;
        QTest::newRow("-13 yellow") << -13 << 1;
        QTest::newRow("-25 yellow") << -25 << 1;
        QTest::newRow("-26 red") << -26 << 0;
        QTest::newRow("5 green") << 5 << 2;
    }
    void bands()
    {
        QFETCH(int, level);
        QFETCH(int, band);
        QCOMPARE(SignalChart::BandOf(level), band);
    }

    void toneFrequency_data()
    {
        QTest::addColumn<int>("level"); // -1000: no link
        QTest::addColumn<double>("hz");
        QTest::newRow("no link is silent") << -1000 << 0.0;
        QTest::newRow("-39 lowest") << -39 << 300.0;
        QTest::newRow("below -39 as -39") << -60 << 300.0;
        QTest::newRow("-26 an octave up") << -26 << 600.0;
        QTest::newRow("-13 two octaves") << -13 << 1200.0;
        QTest::newRow("0 highest") << 0 << 2400.0;
        QTest::newRow("above 0 as 0") << 7 << 2400.0;
    }
    void toneFrequency()
    {
        QFETCH(int, level);
        QFETCH(double, hz);
        const std::optional<int> l = level == -1000 ? std::nullopt : std::optional<int>(level);
        QCOMPARE(ToneFrequency(l), hz);
    }

    void tonePitchRisesWithEveryDb()
    {
        for (int l = -38; l <= 0; ++l)
            QVERIFY2(ToneFrequency(l) > ToneFrequency(l - 1), qPrintable(QString::number(l)));
    }

    // The samples sound the pitch asked for, start and stop without a jump,
    // and keep the phase across a change of pitch.
    void toneSamples()
    {
        const int rate = 22050;
        TToneState state;
        std::vector<qint16> buf(rate);
        SynthesizeTone(buf.data(), rate, rate, 1000, &state);
        int crossings = 0;
        int biggestStep = 0;
        for (int k = 1; k < rate; ++k) {
            crossings += (buf[k - 1] < 0) != (buf[k] < 0) ? 1 : 0;
            biggestStep = qMax(biggestStep, qAbs(buf[k] - buf[k - 1]));
        }
        QVERIFY2(qAbs(crossings - 2000) <= 3, qPrintable(QString::number(crossings)));
        QVERIFY(qAbs(int(buf[0])) < 100); // faded in

        // Up an octave, then silence: no jump bigger than the steepest slope
        // of the higher pitch.
        const int maxStep = int(0.3 * 32767 * 6.2832 * 2000 / rate) + 2;
        std::vector<qint16> more(rate);
        SynthesizeTone(more.data(), rate / 2, rate, 2000, &state);
        SynthesizeTone(more.data() + rate / 2, rate / 2, rate, 0, &state);
        QVERIFY(qAbs(more[0] - buf.back()) <= maxStep);
        for (int k = 1; k < rate; ++k)
            QVERIFY2(qAbs(more[k] - more[k - 1]) <= maxStep, qPrintable(QString::number(k)));
        QCOMPARE(more.back(), qint16(0));
        QCOMPARE(state.gain, 0.0);

        // Silence from the start stays silent.
        TToneState quiet;
        std::vector<qint16> none(1000, 1);
        SynthesizeTone(none.data(), 1000, rate, 0, &quiet);
        QVERIFY(std::all_of(none.begin(), none.end(), [](qint16 v) { return v == 0; }));
    }
};

RFLINK_TEST_MAIN(TestSignalHistory)
#include "tst_signalhistory.moc"
