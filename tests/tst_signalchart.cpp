// What the history window builds from samples, without the window: the
// chart's level lines, the chart as drawn (checked pixel by pixel), the
// colour bands and the alignment tone.
#include "SignalSamples.h"
#include "TestMain.h"

#include "signal/uDrawRSSI.h"

#include "windows/uAlignTone.h"
#include "windows/uSignalChart.h"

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

QImage rendered(TSignalChart& chart)
{
    QImage img(chart.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    chart.render(&img);
    return img;
}

QPoint pixelAt(const QPointF& p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }

// The pixels of a column of the plotting area in a colour.
int pixelsInColumn(const QImage& img, const QRectF& plot, int x, const QColor& color)
{
    int n = 0;
    for (int y = int(plot.top()) + 1; y < int(plot.bottom()); ++y)
        n += img.pixelColor(x, y) == color ? 1 : 0;
    return n;
}

// The columns of a rectangle that hold a pixel darker than the bands.
std::pair<int, int> inkColumns(const QImage& img, const QRectF& area)
{
    int first = -1, last = -1;
    for (int x = int(area.left()); x <= int(area.right()) + 2 && x < img.width(); ++x)
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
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

    // Bands in the bar's colours at their levels, a subscriber's line in its
    // colour, nothing of it across a gap, a lone level between two gaps as a
    // dot, and the lines kept inside the plotting area.
    void chartPixels()
    {
        const QColor blue(0, 70, 200);
        const QColor purple(170, 0, 170);
        TSignalChart chart;
        chart.resize(640, 360);
        chart.SetData(kT0, kT0 + 10'000,
                      {{QStringLiteral("№1"),
                        blue,
                        {{{qreal(kT0 + 1000), -6}, {qreal(kT0 + 4000), -6}},
                         {{qreal(kT0 + 6000), -30}, {qreal(kT0 + 9000), -30}}}},
                       {QStringLiteral("№2"), purple, {{{qreal(kT0 + 5000), -19}}}}});
        const QImage img = rendered(chart);
        const QRectF plot = chart.PlotArea();
        QVERIFY(plot.width() > 400 && plot.height() > 150);

        // Away from the grid: levels between its 10 dB lines, a time between
        // two of its ticks.
        const QList<TSignalChart::Tick> ticks = chart.TimeTicks();
        QVERIFY(ticks.size() >= 2);
        const qint64 clear = kT0 + 5600;
        for (const TSignalChart::Tick& t : ticks)
            QVERIFY(qAbs(chart.PointAt(t.at, 0).x() - chart.PointAt(clear, 0).x()) > 3);
        const struct {
            int level, band;
        } bands[] = {{-3, 2}, {-16, 1}, {-24, 1}, {-35, 0}};
        for (const auto& b : bands)
            QCOMPARE(img.pixelColor(pixelAt(chart.PointAt(clear, b.level))),
                     QColor::fromRgb(BarColors[b.band][1]));

        QCOMPARE(img.pixelColor(pixelAt(chart.PointAt(kT0 + 2500, -6))), blue);
        QCOMPARE(img.pixelColor(pixelAt(chart.PointAt(kT0 + 7500, -30))), blue);
        QCOMPARE(img.pixelColor(pixelAt(chart.PointAt(kT0 + 5000, -19))), purple);
        QCOMPARE(pixelsInColumn(img, plot, pixelAt(chart.PointAt(kT0 + 5000, 0)).x(), blue), 0);
        // Before the first level and after the last.
        QCOMPARE(pixelsInColumn(img, plot, pixelAt(chart.PointAt(kT0 + 500, 0)).x(), blue), 0);
        QCOMPARE(pixelsInColumn(img, plot, pixelAt(chart.PointAt(kT0 + 9500, 0)).x(), blue), 0);
        // The swatch of each legend entry in its line's colour.
        const QList<QRectF> texts = chart.LegendTextRects();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(img.pixelColor(QPoint(int(texts[0].left()) - 12, int(texts[0].center().y()))),
                 blue);
        QCOMPARE(img.pixelColor(QPoint(int(texts[1].left()) - 12, int(texts[1].center().y()))),
                 purple);
        QVERIFY(texts[0].top() > plot.bottom());
        QVERIFY(texts[0].bottom() <= chart.height());
    }

    // A subscriber's address comes from the device: the legend shows it as
    // written, markup and all, and never loads what a tag names.
    void legendIsPlainText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("image") << "<img src=x>";
        QTest::newRow("bold") << "<b>B";
        QTest::newRow("entity") << "&amp;";
        QTest::newRow("open tag naming a terminal") << "<img src=/dev/tty";
        QTest::newRow("colour") << "<font color=red>XX";
        QTest::newRow("mnemonic") << "&&A&B";
    }
    void legendIsPlainText()
    {
        QFETCH(QString, name);
        TSignalChart chart;
        chart.resize(640, 300);
        chart.SetData(kT0, kT0 + 10'000,
                      {{name, Qt::blue, {{{qreal(kT0 + 1000), -6}, {qreal(kT0 + 4000), -6}}}}});
        QCOMPARE(chart.LegendTexts(), QStringList{name});
        const QImage img = rendered(chart);
        // The ink spans the whole text as plain text measures it: as markup
        // it would be a few letters, or none.
        const QRectF area = chart.LegendTextRects().value(0);
        const auto [first, last] = inkColumns(img, area);
        const double wide = QFontMetricsF(chart.font()).horizontalAdvance(name);
        QVERIFY2(first >= 0 && first <= area.left() + 3, qPrintable(QString::number(first)));
        QVERIFY2(last >= area.left() + wide - 4, qPrintable(QString::number(last)));
        for (int x = int(area.left()); x < int(area.right()); ++x)
            for (int y = int(area.top()); y < int(area.bottom()); ++y) {
                const QColor c = img.pixelColor(x, y);
                QVERIFY(!(c.red() > 200 && c.green() < 80 && c.blue() < 80)); // no red text
            }
    }

    // The axes: level labels every 10 dB in the Russian form, coarser for
    // levels far apart; time labels on round local times, as many as fit
    // side by side.
    void axes_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<int>("highest"); // a level of the line
        QTest::addColumn<int>("width");
        QTest::newRow("1 min") << 60'000LL << -10 << 640;
        QTest::newRow("15 min, narrow") << 900'000LL << -10 << 300;
        QTest::newRow("24 h") << 86'400'000LL << -10 << 640;
        QTest::newRow("10 s") << 10'000LL << -10 << 640;
        QTest::newRow("extreme levels") << 60'000LL << 2'147'483'647 << 640;
    }
    void axes()
    {
        QFETCH(qint64, span);
        QFETCH(int, highest);
        QFETCH(int, width);
        TSignalChart chart;
        chart.resize(width, 320);
        chart.SetData(
            kT0, kT0 + span,
            {{"№1", Qt::blue, {{{qreal(kT0), -20}, {qreal(kT0 + span), qreal(highest)}}}}});
        const QFontMetricsF fm(chart.font());
        const QRectF plot = chart.PlotArea();

        const QList<TSignalChart::Tick> times = chart.TimeTicks();
        QVERIFY2(times.size() >= 2, qPrintable(QString::number(times.size())));
        for (int k = 0; k < times.size(); ++k) {
            const TSignalChart::Tick& t = times[k];
            QVERIFY(t.at >= kT0 && t.at <= kT0 + span);
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(t.at));
            QVERIFY(t.label == local.toString("HH:mm:ss") || t.label == local.toString("HH:mm"));
            QVERIFY2(local.time().second() % 5 == 0 || span <= 10'000, qPrintable(t.label));
            if (k > 0) {
                const double apart =
                    chart.PointAt(t.at, 0).x() - chart.PointAt(times[k - 1].at, 0).x();
                QVERIFY2(apart > fm.horizontalAdvance(t.label), qPrintable(t.label));
            }
        }
        // The last label fits in the widget.
        QVERIFY(chart.PointAt(times.last().at, 0).x() +
                    fm.horizontalAdvance(times.last().label) / 2 <=
                width);

        const QList<TSignalChart::Tick> levels = chart.LevelTicks();
        QVERIFY(levels.size() >= 2);
        QVERIFY(levels.size() * fm.height() <= plot.height());
        const QLocale ru(QLocale::Russian);
        for (const TSignalChart::Tick& t : levels) {
            QVERIFY(t.at >= chart.LevelMin() && t.at <= chart.LevelMax());
            QCOMPARE(t.label, ru.toString(qint64(t.at)));
        }
        if (highest < 0)
            QCOMPARE(levels.first().label, QStringLiteral("-40"));
        QCOMPARE(TSignalChart::LevelAxisTitle(), QStringLiteral("Уровень, дБ"));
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
