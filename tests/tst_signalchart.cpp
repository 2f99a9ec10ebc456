// What the history window builds from samples, without the window: the
// chart's level lines, the colour bands and the alignment tone.
#include "SignalSamples.h"
#include "TestMain.h"

#include "windows/uAlignTone.h"
#include "windows/uSignalHistoryForm.h"

namespace {
// Compares the results of pure calculations with small tables of expected values. Scripted samples
// go through SamplesFrom into SignalChart::Segments, and segmentsText turns the resulting lines
// back into text; kT0 is added on the way in and taken off on the way out, so the tables hold
// small offsets. The tone is followed from the frequency for a level, through SynthesizeTone,
// whose TToneState must be handed on from one call to the next, to TToneSource read like any other
// device.
constexpr qint64 kT0 = 1'800'000'000'000;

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
} // namespace

class TestSignalChart : public QObject {
    Q_OBJECT
private slots:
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
        // Both neighbours of the break are levels here, so the run boundary alone has to split the
        // line.
        QTest::newRow("a new run breaks it")
            << "0:-10 200:-11 n 9000:-20" << 0LL << 10000LL << 100 << "0:-10,200:-11|9000:-20";
        // Both ends of the span are inclusive: the samples at exactly 200 and 400 stay.
        QTest::newRow("only the span")
            << "0:-10 200:-11 400:-12 600:-13" << 200LL << 400LL << 100 << "200:-11,400:-12";
        QTest::newRow("nothing but gaps") << "0:D 200:-" << 0LL << 1000LL << 100 << "";
        // Four points allow two slices of 500 ms with two points each. The first holds -10, -30,
        // -20, -5 and keeps -30 and -5; the second keeps -9 and -6. Points stay in time order,
        // whichever extreme comes first.
        QTest::newRow("many samples: lowest and highest of each slice")
            << "0:-10 100:-30 200:-20 300:-5 500:-7 600:-8 700:-9 800:-6" << 0LL << 999LL << 4
            << "100:-30,300:-5,700:-9,800:-6";
        // Six points make three slices of about 333 ms. The middle one holds only gaps, so the
        // line must not be drawn across it.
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
        QCOMPARE(segmentsText(SignalChart::Segments(SamplesFrom(samples, kT0), kT0 + from, kT0 + to,
                                                    maxPoints)),
                 segments);
    }

    void bands_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("band");
        // The rows sit on both sides of each edge: -12/-13 and -25/-26.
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
        // 13 dB make an octave: from 300 Hz at -39, the pitch doubles at -26, -13 and 0.
        QTest::newRow("-26 an octave up") << -26 << 600.0;
        QTest::newRow("-13 two octaves") << -13 << 1200.0;
        QTest::newRow("0 highest") << 0 << 2400.0;
        QTest::newRow("above 0 as 0") << 7 << 2400.0;
    }
    void toneFrequency()
    {
        QFETCH(int, level);
        QFETCH(double, hz);
        // The column is a plain int, so -1000 stands in for "no level". Passed on as a number it
        // would be held at -39 and give 300 Hz instead of silence.
        const std::optional<int> l = level == -1000 ? std::nullopt : std::optional<int>(level);
        QCOMPARE(ToneFrequency(l), hz);
    }

    void tonePitchRisesWithEveryDb()
    {
        // Starts at -38 because levels from -39 down share one pitch, and stops at 0 because
        // levels above share another.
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
        // A sine crosses zero twice a period, so one second of 1000 Hz gives about 2000 crossings.
        QVERIFY2(qAbs(crossings - 2000) <= 3, qPrintable(QString::number(crossings)));
        QVERIFY(qAbs(int(buf[0])) < 100); // faded in

        // Up an octave, then silence: no jump bigger than the steepest slope
        // of the higher pitch.
        const int maxStep = int(0.3 * 32767 * 6.2832 * 2000 / rate) + 2;
        std::vector<qint16> more(rate);
        SynthesizeTone(more.data(), rate / 2, rate, 2000, &state);
        SynthesizeTone(more.data() + rate / 2, rate / 2, rate, 0, &state);
        // Checks the seam between two calls, which the loop below cannot see.
        QVERIFY(qAbs(more[0] - buf.back()) <= maxStep);
        for (int k = 1; k < rate; ++k)
            QVERIFY2(qAbs(more[k] - more[k - 1]) <= maxStep, qPrintable(QString::number(k)));
        QCOMPARE(more.back(), qint16(0));
        QCOMPARE(state.gain, 0.0);

        // Silence from the start stays silent.
        TToneState quiet;
        // Filled with ones, so the zeros must have been written.
        std::vector<qint16> none(1000, 1);
        SynthesizeTone(none.data(), 1000, rate, 0, &quiet);
        QVERIFY(std::all_of(none.begin(), none.end(), [](qint16 v) { return v == 0; }));
    }

    // What an audio sink pulls: whole 16-bit samples, as many as asked (in
    // pieces), sounding once a level is set and silent again without one.
    void toneSourceAsPulled()
    {
        TToneSource source;
        // Unbuffered, because QIODevice would otherwise read ahead and later reads would return
        // samples made before the frequency changed.
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(source.bytesAvailable() > 0);
        auto loudest = [](const QByteArray& bytes) {
            int top = 0;
            const auto* v = reinterpret_cast<const qint16*>(bytes.constData());
            for (qsizetype k = 0; k < bytes.size() / 2; ++k)
                top = qMax(top, qAbs(int(v[k])));
            return top;
        };
        QCOMPARE(loudest(source.read(4410)), 0);
        source.SetFrequency(ToneFrequency(-20));
        const QByteArray sounding = source.read(4411);
        QCOMPARE(sounding.size(), 4410); // never half a sample
        QVERIFY(loudest(sounding) > 5000);
        source.SetFrequency(ToneFrequency(std::nullopt));
        // The fade has to end within these 2205 samples, as the next read must be fully silent.
        source.read(4410); // fading out
        QCOMPARE(loudest(source.read(4410)), 0);
    }
};

RFLINK_TEST_MAIN(TestSignalChart)
#include "tst_signalchart.moc"
