#pragma once
// "История сигнала": each subscriber's level over time in one chart over the
// bar's colour bands, the statistics since "Сбросить", the export of every
// sample as CSV, and an alignment view of one subscriber with large digits,
// trend, best level and an optional tone. It reads the signal history and
// never touches the port: it may stay open while polling runs.

#include "signal/uSignalHistory.h"

#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <deque>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class TAlignTone;

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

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

class TfSignalHistory : public QWidget {
    Q_OBJECT
public:
    // The columns of the statistics table.
    enum Column {
        colNumber,
        colAddress,
        colLast,
        colMin,
        colMean,
        colMax,
        colAnswered,
        colLoss,
        colSince,
        colCount
    };

    explicit TfSignalHistory(TSignalHistory& history = SignalHistory(), QWidget* parent = nullptr);
    ~TfSignalHistory() override;

    QComboBox* cbRange;    // "1 мин", "5 мин", "15 мин", "Всё"
    QPushButton* bbReset;  // "Сбросить"
    QPushButton* bbExport; // "Экспорт CSV…"
    QLabel* lSince;
    QChartView* ChartView;
    QTableWidget* tStats;
    QComboBox* cbAlign; // the subscriber of the alignment view
    QLabel* lAlignLevel;
    QLabel* lAlignTrend;
    QLabel* lAlignBest;
    QCheckBox* cbSound; // "Звук"
    QLabel* lSoundNote;

    void bbResetClick();
    void bbExportClick();
    // Writes every sample to path; a failure is reported in a box.
    bool ExportCsv(const QString& path);

    // Draws the chart, the table and the alignment view anew from the history.
    void Refresh();
    // The chart's visible level lines of one subscriber (for tests).
    QList<QLineSeries*> LevelSeries(int subscriber) const;
    QChart* Chart() const { return m_chart; }
    TAlignTone* Tone() const { return m_tone; }
    int AlignedSubscriber() const; // -1: none

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Lines {
        QList<QLineSeries*> pool; // reused from one drawing to the next
        int used = 0;
    };
    void refreshChart();
    void refreshTable();
    void refreshAlignChoices();
    void refreshAlignment();
    void onRecorded(int index);
    void cbSoundClick(bool on);
    void updateSoundAvailability();
    std::pair<qint64, qint64> span() const;

    TSignalHistory& m_history;
    QChart* m_chart;
    QDateTimeAxis* m_axisX;
    QValueAxis* m_axisY;
    QList<QLineSeries*> m_bandEdges; // the lower and upper edge of each band
    QList<Lines> m_lines;            // per subscriber
    TAlignTone* m_tone;
    QTimer m_redraw;
    quint64 m_drawnRevision = ~0ULL;
};

// The window, made at its first showing and reused ("Сервис" and step 4).
extern TfSignalHistory* fSignalHistory;
void ShowSignalHistoryWindow();
void DestroySignalHistoryWindow();
// The button beside the signal button on the network step that opens it.
QToolButton* MakeSignalHistoryButton(QWidget* parent);
