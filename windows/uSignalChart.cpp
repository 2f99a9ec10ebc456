/*
 * Thins a subscriber's samples into line segments and paints them over the colour bands with axes
 * and a legend. The owner passes PointBudget to Segments for each subscriber and gives the result
 * to SetData, which fixes the time and level ranges and asks for a repaint. layout() turns those
 * ranges, the font and the widget's size into rectangles and ticks. It is worked out anew at each
 * call, so the accessors and paintEvent agree without a cached state to refresh. Segments relies
 * on samples in ascending order of time.
 */
#include "windows/uSignalChart.h"

#include "signal/uDrawRSSI.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QVarLengthArray>

#include <cmath>

// ------------------------------------------------------------ chart data

namespace SignalChart {

QList<QList<QPointF>> Segments(const std::deque<TSignalSample>& samples, qint64 from, qint64 to,
                               int maxPoints)
{
    QList<QList<QPointF>> out;
    // Both ends count: a sample exactly at from or at to is kept.
    auto first = std::lower_bound(samples.begin(), samples.end(), from,
                                  [](const TSignalSample& s, qint64 t) { return s.msecs < t; });
    auto last = std::upper_bound(first, samples.end(), to,
                                 [](qint64 t, const TSignalSample& s) { return t < s.msecs; });
    if (first == last)
        return out;

    bool open = false; // the last list of out takes the next point
    quint16 run = 0;
    // Starts a new list after a gap or when the polling run changes. A list is created only
    // together with its first point, so none is ever empty.
    auto add = [&](qint64 t, int level, quint16 sampleRun) {
        if (!open || sampleRun != run)
            out.append(QList<QPointF>());
        open = true;
        run = sampleRun;
        out.last().append(QPointF(qreal(t), qreal(level)));
    };

    // Two points per slice: 1200 points allow 600 slices, each 200 ms wide for a span of two
    // minutes. A maxPoints below 2 gives no slice and turns the thinning off.
    const int slices = maxPoints / 2;
    if (last - first <= maxPoints || slices < 1) {
        for (auto it = first; it != last; ++it) {
            if (it->status == TSignalStatus::Ok)
                add(it->msecs, it->level, it->run);
            else
                open = false;
        }
        return out;
    }

    const double width = double(qMax<qint64>(1, to - from)) / slices;
    auto it = first;
    for (int slice = 0; slice < slices && it != last; ++slice) {
        // The last slice ends at to + 1, so that rounding of the width cannot leave out a sample
        // at to.
        const qint64 end = slice == slices - 1 ? to + 1 : from + qint64((slice + 1) * width);
        const TSignalSample* lo = nullptr;
        const TSignalSample* hi = nullptr;
        bool any = false;
        for (; it != last && it->msecs < end; ++it) {
            any = true;
            if (it->status != TSignalStatus::Ok)
                continue;
            // The strict comparisons keep the first of equal levels. In a slice with one level
            // throughout, lo and hi are the same sample and a single point is added.
            if (!lo || it->level < lo->level)
                lo = &*it;
            if (!hi || it->level > hi->level)
                hi = &*it;
        }
        // Only failed polls in the slice break the line. A slice with no samples at all leaves it
        // open, so polls further apart than a slice still join up.
        if (!lo) {
            if (any)
                open = false;
            continue;
        }
        // Time order keeps the line from running backwards: a high of -10 at 100 ms and a low of
        // -30 at 150 ms go out as -10, then -30.
        const TSignalSample* a = lo->msecs <= hi->msecs ? lo : hi;
        const TSignalSample* b = a == lo ? hi : lo;
        add(a->msecs, a->level, a->run);
        if (b != a)
            add(b->msecs, b->level, b->run);
    }
    return out;
}

// A band outside 0 to 2 takes the colour of the nearest one.
QColor BandColor(int band)
{
    // The lightest line of the bar's colour row.
    return QColor::fromRgb(BarColors[qBound(0, band, 2)][1]);
}

// In whole dB: -12 and up is band 2, -25 to -13 is band 1, -26 and below is band 0.
int BandOf(int level) { return level > -13 ? 2 : level > -26 ? 1 : 0; }

} // namespace SignalChart

// ------------------------------------------------------------------ chart

namespace {
constexpr double kPad = 4;
constexpr double kTick = 4;
// The band edges sit halfway between the integer thresholds.
constexpr double kBandEdges[] = {-25.5, -12.5};
constexpr double kSwatchWidth = 16;
// Steps of the time axis, the smallest that leaves room for every label.
constexpr qint64 kTimeSteps[] = {1'000,      2'000,      5'000,     10'000,    15'000,
                                 30'000,     60'000,     120'000,   300'000,   600'000,
                                 900'000,    1'800'000,  3'600'000, 7'200'000, 10'800'000,
                                 21'600'000, 43'200'000, 86'400'000};

// Division that rounds down. C++ rounds towards zero, so -1 / 5 is 0 where this gives -1; without
// it, ticks before the epoch would shift by a step.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

TSignalChart::TSignalChart(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Nothing to do with the keyboard: out of the focus chain.
    setFocusPolicy(Qt::NoFocus);
}

QString TSignalChart::LevelAxisTitle() { return QStringLiteral("Уровень, дБ"); }

void TSignalChart::SetData(qint64 from, qint64 to, QList<TChartLine> lines)
{
    m_from = from;
    // At least 1 ms wide, as the span is a divisor when times are turned into pixels.
    m_to = qMax(from + 1, to);
    m_lines = std::move(lines);
    m_lo = -40;
    m_hi = 0;
    for (const TChartLine& line : m_lines)
        for (const QList<QPointF>& seg : line.segments)
            for (const QPointF& p : seg) {
                // A level of -45 takes the bottom to -47; one of -30 changes neither end.
                m_lo = qMin(m_lo, p.y() - 2);
                m_hi = qMax(m_hi, p.y() + 2);
            }
    update();
}

QStringList TSignalChart::LegendTexts() const
{
    QStringList out;
    for (const TChartLine& line : m_lines)
        out << line.name;
    return out;
}

// Returns the text rectangles and, on request, the colour swatches beside them. layout() calls it
// with top 0 to learn the legend's height and moves the rectangles into place afterwards.
QList<QRectF> TSignalChart::legendRows(double left, double right, double top,
                                       QList<QRectF>* swatches) const
{
    // Entries flow from left to right, a row as wide as there is room for,
    // each row centred.
    const QFontMetricsF fm(font());
    const double h = fm.height();
    const double gap = fm.height();
    QList<QRectF> texts;
    QList<int> rowStart{0};
    double x = left, y = top;
    for (int k = 0; k < m_lines.size(); ++k) {
        const double textWidth = fm.horizontalAdvance(m_lines[k].name);
        const double width = kSwatchWidth + 6 + textWidth;
        // The first entry of a row stays even when it is wider than the row; otherwise a long name
        // would leave an empty row before it.
        if (x > left && x + width > right) {
            x = left;
            y += h + 2;
            rowStart << int(texts.size());
        }
        texts << QRectF(x + kSwatchWidth + 6, y, textWidth, h);
        x += width + gap;
    }
    // A closing entry, so that row r runs from rowStart[r] up to rowStart[r + 1]. Without lines
    // the list is {0, 0}, the empty row skipped below.
    rowStart << int(texts.size());
    for (int r = 0; r + 1 < rowStart.size(); ++r) {
        if (rowStart[r] == rowStart[r + 1])
            continue;
        const double used = texts[rowStart[r + 1] - 1].right() - left;
        // A row wider than the space stays at the left edge instead of moving out past it.
        const double shift = qMax(0.0, std::floor((right - left - used) / 2));
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k)
            texts[k].translate(shift, 0);
    }
    if (swatches) {
        swatches->clear();
        for (const QRectF& t : texts)
            *swatches << QRectF(t.left() - 6 - kSwatchWidth, std::round(t.center().y()) - 2,
                                kSwatchWidth, 4);
    }
    return texts;
}

// The order matters: the legend's height decides where the plot ends, the width of the level
// labels where it starts, and the width of the plot how many time labels fit.
TSignalChart::Layout TSignalChart::layout() const
{
    Layout l;
    const QFontMetricsF fm(font());
    const double lineH = std::ceil(fm.height());
    const double w = width(), h = height();

    // The legend across the whole width, at the bottom.
    l.legendTexts = legendRows(kPad, w - kPad, 0, &l.legendSwatches);
    double legendH = 0;
    for (const QRectF& r : l.legendTexts)
        legendH = qMax(legendH, r.bottom());
    const double legendTop = std::floor(h - kPad - legendH);
    for (QRectF& r : l.legendTexts)
        r.translate(0, legendTop);
    for (QRectF& r : l.legendSwatches)
        r.translate(0, legendTop);

    // Half a line is kept free above the plot, for a label centred on a tick at the very top.
    const double top = std::ceil(kPad + lineH / 2);
    const double bottom =
        std::floor(legendTop - (m_lines.isEmpty() ? 0 : lineH / 2) - lineH - kTick - 1);
    const double plotH = qMax(1.0, bottom - top);

    // Level ticks every 10 dB from 0, or a coarser step where levels far
    // apart would crowd them.
    double step = 10;
    for (int k = 0; (m_hi - m_lo) / step * lineH * 1.3 > plotH && k < 40; ++k)
        step *= (k % 3 == 1) ? 2.5 : 2; // 20, 50, 100, 200, 500, …
    const QLocale ru(QLocale::Russian);
    double labelW = 0;
    for (double v = std::ceil(m_lo / step) * step; v <= m_hi; v += step) {
        Tick t{v, ru.toString(qint64(v))};
        labelW = qMax(labelW, fm.horizontalAdvance(t.label));
        l.levelTicks << t;
    }
    const double timeLabelW = fm.horizontalAdvance(QStringLiteral("00:00:00"));
    const double left = std::ceil(kPad + lineH + 4 + labelW + kTick + 1);
    const double right = std::floor(w - kPad - timeLabelW / 2);
    l.plot = QRectF(left, top, qMax(1.0, right - left), plotH);

    // Time ticks on round local times.
    const double span = double(m_to - m_from);
    const double room = l.plot.width() / (timeLabelW + lineH);
    qint64 tstep = kTimeSteps[std::size(kTimeSteps) - 1];
    for (qint64 s : kTimeSteps)
        if (span / s <= room) {
            tstep = s;
            break;
        }
    // The UTC offset is added before rounding and taken off after it, so that ticks fall on round
    // local times. The - 1 and + 1 below round up but keep a start already on a step: with step
    // 5000, 10000 stays and 10001 becomes 15000.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(m_from).offsetFromUtc()) * 1000;
    const QString format = tstep < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    for (qint64 t = (floorDiv(m_from + offset - 1, tstep) + 1) * tstep - offset; t <= m_to;
         t += tstep)
        l.timeTicks << Tick{double(t), QDateTime::fromMSecsSinceEpoch(t).toString(format)};
    return l;
}

QRectF TSignalChart::PlotArea() const { return layout().plot; }

// Linear both ways, with y growing downwards: on an axis from -40 to 0, a level of -20 falls at
// half height. A time or level outside the ranges lands outside the plot.
QPointF TSignalChart::PointAt(double msecs, double level) const
{
    const QRectF plot = PlotArea();
    return QPointF(plot.left() + (msecs - m_from) / double(m_to - m_from) * plot.width(),
                   plot.bottom() - (level - m_lo) / (m_hi - m_lo) * plot.height());
}

// A plot 600 pixels wide gives 600 points, which Segments turns into 300 slices of 2 pixels. A
// narrow plot still gets 200.
int TSignalChart::PointBudget() const { return qMax(200, int(PlotArea().width())); }

QList<TSignalChart::Tick> TSignalChart::TimeTicks() const { return layout().timeTicks; }
QList<TSignalChart::Tick> TSignalChart::LevelTicks() const { return layout().levelTicks; }
QList<QRectF> TSignalChart::LegendTextRects() const { return layout().legendTexts; }

QSize TSignalChart::sizeHint() const
{
    const int lineH = fontMetrics().height();
    return QSize(600, 240 + 4 * lineH);
}

QSize TSignalChart::minimumSizeHint() const
{
    const int lineH = fontMetrics().height();
    return QSize(240, 100 + 4 * lineH);
}

void TSignalChart::paintEvent(QPaintEvent*)
{
    const Layout l = layout();
    const QRectF& plot = l.plot;
    const QFontMetricsF fm(font());
    // The same sums as PointAt, on the layout already at hand; PointAt would work out the whole
    // layout again for every point.
    auto yOf = [&](double level) {
        return plot.bottom() - (level - m_lo) / (m_hi - m_lo) * plot.height();
    };
    auto xOf = [&](double msecs) {
        return plot.left() + (msecs - m_from) / double(m_to - m_from) * plot.width();
    };

    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));

    // The bands, then the grid over them.
    const double edges[] = {m_lo, qBound(m_lo, kBandEdges[0], m_hi),
                            qBound(m_lo, kBandEdges[1], m_hi), m_hi};
    for (int band = 0; band < 3; ++band) {
        const double y0 = yOf(edges[band + 1]), y1 = yOf(edges[band]);
        if (y1 > y0)
            p.fillRect(QRectF(plot.left(), y0, plot.width(), y1 - y0),
                       SignalChart::BandColor(band));
    }
    const QColor textColor = palette().color(QPalette::Text);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0));
    for (const Tick& t : l.levelTicks) {
        const double y = std::round(yOf(t.at)) + 0.5;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const Tick& t : l.timeTicks) {
        const double x = std::round(xOf(t.at)) + 0.5;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.setPen(QPen(QColor(150, 150, 150), 0));
    p.drawRect(plot.adjusted(-0.5, -0.5, 0.5, 0.5));

    // The axes' ticks and labels: plain text.
    const double lineH = fm.height();
    p.setPen(textColor);
    const double labelRight = plot.left() - kTick - 2;
    for (const Tick& t : l.levelTicks) {
        const double y = std::round(yOf(t.at)) + 0.5;
        p.drawLine(QPointF(plot.left() - kTick, y), QPointF(plot.left(), y));
        p.drawText(QRectF(0, y - lineH / 2, labelRight, lineH),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, t.label);
    }
    for (const Tick& t : l.timeTicks) {
        const double x = std::round(xOf(t.at)) + 0.5;
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTick));
        p.drawText(QRectF(x - 100, plot.bottom() + kTick + 1, 200, lineH),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, t.label);
    }
    {
        QFont bold = font();
        bold.setBold(true);
        p.save();
        p.setFont(bold);
        // After the turn x runs upwards and y to the right. The rectangle is therefore as wide as
        // the plot is high, and it fills the strip layout() left free at the left edge.
        p.translate(kPad, plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), lineH),
                   Qt::AlignCenter | Qt::TextSingleLine, LevelAxisTitle());
        p.restore();
    }

    // The legend.
    for (int k = 0; k < m_lines.size() && k < l.legendTexts.size(); ++k) {
        p.fillRect(l.legendSwatches[k], m_lines[k].color);
        p.drawText(l.legendTexts[k], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   m_lines[k].name);
    }

    // The lines, inside the plotting area.
    p.setClipRect(plot);
    // The clip set above holds from here to the end, so the axes and the legend have to be drawn
    // before it.
    p.setRenderHint(QPainter::Antialiasing);
    for (const TChartLine& line : m_lines) {
        QPen pen(line.color, 2);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        for (const QList<QPointF>& seg : line.segments) {
            QPolygonF poly;
            poly.reserve(seg.size());
            for (const QPointF& pt : seg)
                poly << QPointF(xOf(pt.x()), yOf(pt.y()));
            if (poly.size() == 1) {
                // A level between two gaps still shows, as a dot.
                QPen dot = pen;
                dot.setWidthF(4);
                dot.setCapStyle(Qt::RoundCap);
                p.setPen(dot);
                p.drawPoint(poly[0]);
                p.setPen(pen);
            } else {
                // Stroked a line at a time: one path through a thousand points
                // that cross back and forth costs the stroker a hundred times
                // as much.
                QVarLengthArray<QLineF, 1024> parts;
                for (qsizetype k = 1; k < poly.size(); ++k)
                    parts.append(QLineF(poly[k - 1], poly[k]));
                p.drawLines(parts.constData(), int(parts.size()));
            }
        }
    }
}
