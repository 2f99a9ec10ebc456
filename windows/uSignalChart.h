#pragma once
// The chart of "История сигнала": each subscriber's level over time as a
// line over the signal bar's three colour bands, a time axis with labels
// under it, a level axis beside it and a legend below. Drawn with QPainter,
// as the bar is: every text (a subscriber's address from the device
// included) is drawn as plain text, never laid out as markup.

#include "signal/uSignalHistory.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>

namespace SignalChart {
// One subscriber's level line between from and to (ms since the epoch): a
// list of points (x time, y dB) per stretch without a gap. A sample without a
// level breaks the line, and so does a new polling run. With more than
// maxPoints samples in the span, the span is cut into maxPoints / 2 equal
// slices and each slice gives its lowest and highest level, in time order; a
// slice without any level but with samples is a gap.
QList<QList<QPointF>> Segments(const std::deque<TSignalSample>& samples, qint64 from, qint64 to,
                               int maxPoints = 1200);

// The fill of a colour band of the bar (0 red, 1 yellow, 2 green) and the
// band a level falls in, with the bar's thresholds.
QColor BandColor(int band);
int BandOf(int level);
} // namespace SignalChart

// One subscriber's line and its legend entry.
struct TChartLine {
    QString name; // shown as it is
    QColor color;
    QList<QList<QPointF>> segments; // (ms since the epoch, dB), a list per stretch
};

class TSignalChart : public QWidget {
    Q_OBJECT
public:
    struct Tick {
        double at = 0; // ms since the epoch or dB
        QString label;
    };

    explicit TSignalChart(QWidget* parent = nullptr);

    // The span shown (ms since the epoch) and the lines. The level axis covers
    // -40 to 0 dB and every level of the lines with 2 dB to spare.
    void SetData(qint64 from, qint64 to, QList<TChartLine> lines);

    const QList<TChartLine>& Lines() const { return m_lines; }
    QStringList LegendTexts() const;
    static QString LevelAxisTitle();
    double LevelMin() const { return m_lo; }
    double LevelMax() const { return m_hi; }

    // The layout at the present size: the plotting area, where a time and a
    // level fall in it, and the ticks of both axes.
    QRectF PlotArea() const;
    QPointF PointAt(double msecs, double level) const;
    QList<Tick> TimeTicks() const;
    QList<Tick> LevelTicks() const;
    // How many points a line needs at most to look the same: a lowest and a
    // highest level for every two pixels across (the thinning of Segments).
    int PointBudget() const;
    // Where each legend entry's text is drawn.
    QList<QRectF> LegendTextRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Layout {
        QRectF plot;
        QList<Tick> timeTicks;
        QList<Tick> levelTicks;
        QList<QRectF> legendSwatches;
        QList<QRectF> legendTexts;
    };
    Layout layout() const;
    QList<QRectF> legendRows(double left, double right, double top, QList<QRectF>* swatches) const;

    qint64 m_from = 0;
    qint64 m_to = 1;
    double m_lo = -40;
    double m_hi = 0;
    QList<TChartLine> m_lines;
};
