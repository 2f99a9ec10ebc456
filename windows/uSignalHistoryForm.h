#pragma once
// "История сигнала": each subscriber's level over time in one chart over the
// bar's colour bands, the statistics since "Сбросить", the export of every
// sample as CSV, and an alignment view of one subscriber with large digits,
// trend, best level and an optional tone. It reads the signal history and
// never touches the port: it may stay open while polling runs.

#include "signal/uSignalHistory.h"
#include "windows/uSignalChart.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QThread;
class QToolButton;
class TAlignTone;

class TfSignalHistory : public QMainWindow {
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
    TSignalChart* Chart;
    QTableWidget* tStats;
    QComboBox* cbAlign; // the subscriber of the alignment view
    QLabel* lAlignLevel;
    QLabel* lAlignTrend;
    QLabel* lAlignBest;
    QCheckBox* cbSound; // "Звук"
    QLabel* lSoundNote;

    void bbResetClick();
    void bbExportClick();
    // Starts writing every sample to path on another thread; false while an
    // export is under way. exportFinished tells the end, after a box that
    // says why it failed.
    bool ExportCsv(const QString& path);
    bool Exporting() const { return bool(m_export); }

    // Draws the chart, the table and the alignment view anew from the history.
    void Refresh();
    TAlignTone* Tone() const { return m_tone; }
    // Sizes the window to fit the screen of the main window; with place, as
    // at its first showing, moves it beside the main window.
    void FitToScreen(bool place);
    int AlignedSubscriber() const; // -1: none

signals:
    void exportFinished(bool ok);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void refreshChart();
    void refreshTable();
    void refreshAlignChoices();
    void refreshAlignment();
    void onRecorded(int index);
    void cbSoundClick(bool on);
    void updateSoundAvailability();
    std::pair<qint64, qint64> span() const;

    TSignalHistory& m_history;
    TAlignTone* m_tone;
    QTimer m_redraw;
    std::unique_ptr<QThread> m_export;
    quint64 m_drawnRevision = ~0ULL;
    bool m_shownOnce = false;
};

// Where a window of the wanted size (frame and all) goes: within the
// available area, beside the window `beside` where there is room, else at an
// edge of the area; never over keepClear where it can be helped, smaller if
// need be (down to its minimum). Centred without a window to go beside.
QRect PlaceSignalHistoryWindow(QSize wanted, QSize minimum, const QRect& available,
                               const QRect& beside, const QRect& keepClear);

// The window, made at its first showing and reused ("Сервис" and step 4).
extern TfSignalHistory* fSignalHistory;
void ShowSignalHistoryWindow();
void DestroySignalHistoryWindow();
// The button beside the signal button on the network step that opens it.
QToolButton* MakeSignalHistoryButton(QWidget* parent);
