/*
 * Shows the recorded signal history as a chart, a statistics table and an antenna alignment panel
 * with an optional tone, and saves the samples as CSV. While the window is open a timer calls
 * Refresh once a second, whereas a reply from the subscriber chosen in cbAlign updates the
 * alignment panel at once through onRecorded. Subscriber i of the history is row i of the table
 * and entry i of cbAlign, so cbAlign is brought up to the history's count before its index is
 * used. The window is held in fSignalHistory: ShowSignalHistoryWindow creates it once and shows it
 * again later, DestroySignalHistoryWindow deletes it.
 */
#include "windows/uSignalHistoryForm.h"

#include "app/Unit1.h"
#include "ui/uDialogs.h"
#include "windows/uAlignTone.h"
#include "windows/uTerm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

// Null until ShowSignalHistoryWindow first runs, and again after DestroySignalHistoryWindow.
TfSignalHistory* fSignalHistory = nullptr;

// ----------------------------------------------------------------- window

namespace {
// The window's own settings (the folder exported to last).
class THistorySettings : public QSettings {
public:
    THistorySettings()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("RFLinkSetup"),
                    QStringLiteral("signal-history"))
    {
    }
};

// Taken by subscriber index and repeated after six: the seventh subscriber has the colour of the
// first.
const QColor kLineColors[] = {QColor(0, 70, 200),  QColor(20, 20, 20), QColor(170, 0, 170),
                              QColor(0, 130, 130), QColor(150, 80, 0), QColor(100, 100, 100)};
// In the order of the entries of cbRange, whose index picks the value in span(); a new period has
// to be added in both places.
const qint64 kRangeMs[] = {60'000, 300'000, 900'000, 0}; // 0: everything
// A level older than this is not sounded: polling has stopped or is elsewhere.
const qint64 kToneStaleMs = 5000;

// The address goes in last, so a "%1" or "%2" inside it is not taken for a place to fill.
QString subscriberName(const TSignalStats& st)
{
    return QStringLiteral("№%1  %2").arg(st.row).arg(st.address.trimmed());
}

// Local time, with the day in front unless it is today; otherwise yesterday's 09:45 would read as
// this morning's.
QString timeText(qint64 msecs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs);
    if (t.date() == QDate::currentDate())
        return t.toString(QStringLiteral("HH:mm:ss"));
    return t.toString(QStringLiteral("dd.MM HH:mm:ss"));
}

// Numbers as the window shows them: in the Russian form (a decimal comma).
const QLocale& ru()
{
    static const QLocale locale(QLocale::Russian);
    return locale;
}

// A level comes without its unit, since the table names dB in the column header; refreshChart and
// refreshAlignment add it themselves, and only for Ok.
QString statusText(const TSignalSample& s)
{
    switch (s.status) {
    case TSignalStatus::Ok: return ru().toString(s.level);
    case TSignalStatus::NoLink: return QStringLiteral("нет связи");
    case TSignalStatus::NoAnswer: return QStringLiteral("нет ответа");
    }
    return QString();
}

// Left to itself, QLabel guesses whether a text is markup; the plain format switches that guess
// off.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& name)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

// The history is held by reference and has to outlive the window. Controls are built first and
// connected afterwards, so that setting them up does not call refresh methods that use controls
// not yet created. The final Refresh fills everything before the window is first shown.
TfSignalHistory::TfSignalHistory(TSignalHistory& history, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_history(history), m_tone(new TAlignTone(this))
{
    setObjectName(QStringLiteral("fSignalHistory"));
    setWindowTitle(QStringLiteral("История сигнала"));
    resize(900, 640);
    // Before any control exists, so that the columns are measured in it: a
    // desktop theme's own fonts for buttons, tables and headers would win
    // over the application font otherwise, as in the wizard's windows.
    HoldDesignedFont(this);

    // A main window: a screen reader announces it as a window of its own.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* v = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Период:"), this));
    cbRange = new QComboBox(this);
    cbRange->setObjectName(QStringLiteral("cbRange"));
    cbRange->addItems({QStringLiteral("1 мин"), QStringLiteral("5 мин"), QStringLiteral("15 мин"),
                       QStringLiteral("Всё")});
    // Five minutes. The change signal is not connected yet, which matters because refreshChart
    // would need Chart, still to be created.
    cbRange->setCurrentIndex(1);
    cbRange->setAccessibleName(QStringLiteral("Период графика"));
    top->addWidget(cbRange);
    top->addSpacing(12);
    lSince = plainLabel(QString(), this, QStringLiteral("lSince"));
    top->addWidget(lSince, 1);
    bbReset = new QPushButton(QStringLiteral("Сбросить"), this);
    bbReset->setObjectName(QStringLiteral("bbReset"));
    bbReset->setToolTip(QStringLiteral("Начать статистику заново (для нового положения антенны)"));
    top->addWidget(bbReset);
    bbExport = new QPushButton(QStringLiteral("Экспорт CSV…"), this);
    bbExport->setObjectName(QStringLiteral("bbExport"));
    top->addWidget(bbExport);
    v->addLayout(top);

    Chart = new TSignalChart(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setMinimumHeight(280);
    Chart->setAccessibleName(QStringLiteral("График уровня сигнала"));
    // The chart with the alignment view beside it; the table below, across.
    auto* middle = new QHBoxLayout;
    middle->addWidget(Chart, 1);
    v->addLayout(middle, 1);

    tStats = new QTableWidget(0, colCount, this);
    tStats->setObjectName(QStringLiteral("tStats"));
    tStats->setAccessibleName(QStringLiteral("Статистика по абонентам"));
    tStats->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Сетевой адрес"),
                                       QStringLiteral("Последний, дБ"), QStringLiteral("Мин., дБ"),
                                       QStringLiteral("Среднее, дБ"), QStringLiteral("Макс., дБ"),
                                       QStringLiteral("Ответы / запросы"),
                                       QStringLiteral("Потери, %"), QStringLiteral("С момента")});
    tStats->verticalHeader()->hide();
    tStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tStats->setSelectionBehavior(QAbstractItemView::SelectRows);
    tStats->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sized to the contents when rows come, not at every change of a cell:
    // measuring every cell of a column again at each reply costs more than
    // the rest of the window.
    tStats->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tStats->horizontalHeader()->setSectionResizeMode(colAddress, QHeaderView::Stretch);
    {
        // Room for the widest each column holds.
        const QString widest[colCount] = {"99",
                                          "",
                                          "нет ответа",
                                          "-100",
                                          "-100,0",
                                          "-100",
                                          "99 999 / 99 999",
                                          "100,0",
                                          "00.00.0000 00:00:00"};
        // Each column takes the wider of its sample text and its header, plus 16 pixels: a sample
        // of 40 and a header of 70 give 86. The address column is left out, as it stretches over
        // the remaining room.
        const QFontMetrics fm(tStats->font());
        const QFontMetrics hm(tStats->horizontalHeader()->font());
        for (int c = 0; c < colCount; ++c)
            if (c != colAddress)
                tStats->setColumnWidth(
                    c, qMax(fm.horizontalAdvance(widest[c]),
                            hm.horizontalAdvance(tStats->horizontalHeaderItem(c)->text())) +
                           16);
    }
    tStats->setMinimumHeight(150);
    tStats->setWordWrap(false);
    v->addWidget(tStats);

    auto* gbAlign = new QGroupBox(QStringLiteral("Юстировка антенны"), this);
    gbAlign->setObjectName(QStringLiteral("gbAlign"));
    auto* g = new QVBoxLayout(gbAlign);
    cbAlign = new QComboBox(gbAlign);
    cbAlign->setObjectName(QStringLiteral("cbAlign"));
    cbAlign->setAccessibleName(QStringLiteral("Абонент для юстировки"));
    g->addWidget(cbAlign);
    lAlignLevel = plainLabel(QStringLiteral("—"), gbAlign, QStringLiteral("lAlignLevel"));
    lAlignLevel->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its background, and the band colour that
    // refreshAlignment puts into the palette would not show.
    lAlignLevel->setAutoFillBackground(true);
    lAlignLevel->setMinimumSize(230, 84);
    g->addWidget(lAlignLevel);
    lAlignTrend = plainLabel(QString(), gbAlign, QStringLiteral("lAlignTrend"));
    lAlignTrend->setAlignment(Qt::AlignCenter);
    {
        QFont f = lAlignTrend->font();
        f.setPixelSize(16);
        lAlignTrend->setFont(f);
    }
    g->addWidget(lAlignTrend);
    lAlignBest = plainLabel(QString(), gbAlign, QStringLiteral("lAlignBest"));
    g->addWidget(lAlignBest);
    cbSound = new QCheckBox(QStringLiteral("Звук"), gbAlign);
    cbSound->setObjectName(QStringLiteral("cbSound"));
    cbSound->setToolTip(QStringLiteral("Тон, высота которого растёт с уровнем; без связи тишина"));
    g->addWidget(cbSound);
    lSoundNote = plainLabel(QString(), gbAlign, QStringLiteral("lSoundNote"));
    lSoundNote->setWordWrap(true);
    g->addWidget(lSoundNote);
    g->addStretch(1);
    middle->addWidget(gbAlign);

    // Tab leaves the table for the next control, as in the wizard's pages.
    tStats->setTabKeyNavigation(false);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, &TfSignalHistory::bbExportClick);
    bbExport->setToolTip(QStringLiteral("Сохранить все замеры в файл CSV (Ctrl+S)"));

    connect(bbReset, &QPushButton::clicked, this, &TfSignalHistory::bbResetClick);
    connect(bbExport, &QPushButton::clicked, this, &TfSignalHistory::bbExportClick);
    connect(cbRange, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { refreshChart(); });
    connect(cbAlign, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { refreshAlignment(); });
    // Clicking a row chooses that subscriber for alignment. The check covers a table that has more
    // rows than cbAlign has entries at that moment.
    connect(tStats, &QTableWidget::cellClicked, this, [this](int row) {
        if (row < cbAlign->count())
            cbAlign->setCurrentIndex(row);
    });
    connect(cbSound, &QCheckBox::toggled, this, &TfSignalHistory::cbSoundClick);
    connect(&m_history, &TSignalHistory::recorded, this, &TfSignalHistory::onRecorded);
    connect(&m_history, &TSignalHistory::statsReset, this, &TfSignalHistory::Refresh);
    // The chart slides with the clock; once a second is enough for the eye
    // and keeps drawing away from the polling rhythm.
    m_redraw.setInterval(1000);
    connect(&m_redraw, &QTimer::timeout, this, &TfSignalHistory::Refresh);

    updateSoundAvailability();
    Refresh();
}

// Waiting may hold up the caller until the export is written. It is also needed because destroying
// a QThread that still runs ends the program. The handler of the thread's finished signal is tied
// to this window and does not run any more, so no exportFinished follows.
TfSignalHistory::~TfSignalHistory()
{
    m_tone->Stop();
    if (m_export)
        m_export->wait(); // the file is finished, not left half-written
}

// Sound output is looked up again at each showing, as a device may have been plugged in or removed
// since. The focus is set only the first time, so that a later showing leaves it where the user
// had it.
void TfSignalHistory::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!m_shownOnce) {
        m_shownOnce = true;
        cbRange->setFocus(Qt::OtherFocusReason);
    }
    updateSoundAvailability();
    Refresh();
    m_redraw.start();
}

void TfSignalHistory::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    // Minimised, the tone goes on (the engineer may be on the mast) and so
    // does its silencing when the level grows old; closed, both stop.
    if (e->spontaneous())
        return;
    m_redraw.stop();
    // Unchecking the box runs cbSoundClick(false), which is what stops the tone.
    cbSound->setChecked(false);
}

// Also hides the note that cbSoundClick leaves after a failed start, once an output is found to be
// available. Unchecking the box goes through cbSoundClick and stops a tone still playing.
void TfSignalHistory::updateSoundAvailability()
{
    const bool available = TAlignTone::OutputAvailable();
    cbSound->setEnabled(available);
    if (!available) {
        cbSound->setChecked(false);
        lSoundNote->setText(
            QStringLiteral("Звук недоступен: в системе нет устройства вывода звука."));
    }
    lSoundNote->setVisible(!available);
}

void TfSignalHistory::cbSoundClick(bool on)
{
    if (!on) {
        m_tone->Stop();
        return;
    }
    // On failure, unchecking the box calls this method again with false, which stops the tone and
    // returns; the note is then set for the failed start.
    if (!m_tone->Start()) {
        cbSound->setChecked(false);
        lSoundNote->setText(QStringLiteral("Не удалось открыть устройство вывода звука."));
        lSoundNote->show();
        return;
    }
    // Gives the tone its level right away instead of at the next reply or timer tick.
    refreshAlignment();
}

// A subscriber heard for the first time has an index past the end of cbAlign, so the choices grow
// before the comparison. The very first one, index 0, becomes the chosen one that way and is shown
// at once.
void TfSignalHistory::onRecorded(int index)
{
    if (index >= cbAlign->count())
        refreshAlignChoices();
    // The alignment view answers every reply at once; the rest is redrawn
    // by the timer.
    if (index == AlignedSubscriber())
        refreshAlignment();
}

// The chart is rebuilt each time, as its span moves with the clock even without new replies; the
// table only when the history's revision has changed. The choices come first because
// refreshAlignment reads the index of cbAlign. Calling that each second is also what silences the
// tone when replies stop coming.
void TfSignalHistory::Refresh()
{
    refreshAlignChoices();
    refreshChart();
    if (m_drawnRevision != m_history.Revision()) {
        m_drawnRevision = m_history.Revision();
        refreshTable();
    }
    refreshAlignment();
}

std::pair<qint64, qint64> TfSignalHistory::span() const
{
    // An index of -1, with nothing chosen, is taken as the first period.
    const qint64 range = kRangeMs[qBound(0, cbRange->currentIndex(), 3)];
    if (range > 0) {
        const qint64 now = TSignalHistory::Now();
        return {now - range, now};
    }
    // For the whole history: from the earliest first sample to the latest last one, so this view
    // ends at the last sample and not at the present moment. The start values are the wrong way
    // round on purpose: if no subscriber has samples, from stays above to and the last minute is
    // shown instead.
    qint64 from = std::numeric_limits<qint64>::max();
    qint64 to = std::numeric_limits<qint64>::min();
    for (int i = 0; i < m_history.SubscriberCount(); ++i) {
        const auto& s = m_history.Samples(i);
        if (s.empty())
            continue;
        from = qMin(from, s.front().msecs);
        to = qMax(to, s.back().msecs);
    }
    if (from > to) {
        const qint64 now = TSignalHistory::Now();
        return {now - kRangeMs[0], now};
    }
    // Samples covering 3 s get an axis of 10 s that ends at the last of them.
    if (to - from < 10'000) // a few samples still get a readable axis
        from = to - 10'000;
    return {from, to};
}

void TfSignalHistory::refreshChart()
{
    const auto [from, to] = span();
    // One budget for all the lines, from the chart's layout as it stands before the new data is
    // set.
    const int budget = Chart->PointBudget();
    QList<TChartLine> lines;
    for (int i = 0; i < m_history.SubscriberCount(); ++i)
        lines.append({subscriberName(m_history.Stats(i)), kLineColors[i % std::size(kLineColors)],
                      SignalChart::Segments(m_history.Samples(i), from, to, budget)});
    // The same from and to as given to Segments, so that the lines match the time axis.
    Chart->SetData(from, to, std::move(lines));

    // What a screen reader says of the chart: each subscriber's last level.
    QStringList levels;
    for (int i = 0; i < m_history.SubscriberCount(); ++i) {
        const TSignalStats st = m_history.Stats(i);
        // Stays for a subscriber that has no last sample yet.
        QString last = QStringLiteral("нет данных");
        if (st.last)
            last = st.last->status == TSignalStatus::Ok
                       ? QStringLiteral("%1 дБ").arg(statusText(*st.last))
                       : statusText(*st.last);
        levels << QStringLiteral("%1: %2").arg(subscriberName(st), last);
    }
    const QString description = levels.isEmpty()
                                    ? QStringLiteral("Нет опрошенных абонентов")
                                    : QStringLiteral("Последний уровень. ") + levels.join("; ");
    // Set only when it differs, as this runs every second and an unchanged text need not be
    // announced again.
    if (Chart->accessibleDescription() != description)
        Chart->setAccessibleDescription(description);
}

// Cells are kept and rewritten only where their text differs, which spares the table needless
// repaints. Values that do not exist yet, such as the mean before any level, come out as empty
// cells.
void TfSignalHistory::refreshTable()
{
    const int n = m_history.SubscriberCount();
    tStats->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const TSignalStats st = m_history.Stats(i);
        auto number = [](const std::optional<int>& v) { return v ? ru().toString(*v) : QString(); };
        // In the order of the header labels set in the constructor; a column added to one has to
        // be added to the other.
        const QString cells[colCount] = {
            ru().toString(st.row),
            st.address,
            st.last ? statusText(*st.last) : QString(),
            number(st.min),
            st.mean ? ru().toString(*st.mean, 'f', 1) : QString(),
            number(st.max),
            QStringLiteral("%1 / %2").arg(ru().toString(st.answered), ru().toString(st.asked)),
            st.lossPercent() ? ru().toString(*st.lossPercent(), 'f', 1) : QString(),
            timeText(st.sinceMsecs),
        };
        for (int c = 0; c < colCount; ++c) {
            QTableWidgetItem* it = tStats->item(i, c);
            // Missing after setRowCount has added rows. The table owns the item once it is set.
            if (!it) {
                it = new QTableWidgetItem;
                it->setTextAlignment(c == colAddress ? Qt::AlignCenter
                                                     : Qt::AlignRight | Qt::AlignVCenter);
                tStats->setItem(i, c, it);
            }
            if (it->text() != cells[c])
                it->setText(cells[c]);
        }
    }
    // A reset time of 0 means that the statistics have not been restarted.
    lSince->setText(m_history.ResetMsecs()
                        ? QStringLiteral("Статистика с %1").arg(timeText(m_history.ResetMsecs()))
                        : QStringLiteral("Статистика с начала опроса"));
}

// Compares only the number of entries. New subscribers are appended; when there are fewer than
// before, the list is emptied and filled again. The choice is kept where its index still exists:
// going from 3 entries to 2 with the third chosen falls back to the first, and an empty history
// leaves none chosen.
void TfSignalHistory::refreshAlignChoices()
{
    const int n = m_history.SubscriberCount();
    if (cbAlign->count() == n)
        return;
    const int keep = cbAlign->currentIndex();
    // Clearing, adding the first entry and choosing an index would each run refreshAlignment on a
    // half-filled list. Callers refresh the panel themselves afterwards.
    QSignalBlocker block(cbAlign);
    if (n < cbAlign->count())
        cbAlign->clear();
    for (int i = cbAlign->count(); i < n; ++i)
        cbAlign->addItem(subscriberName(m_history.Stats(i)));
    cbAlign->setCurrentIndex(keep >= 0 && keep < n ? keep : (n > 0 ? 0 : -1));
}

// Gives -1 when nothing is chosen, and also when cbAlign still lists a subscriber the history no
// longer has, so the result can be used as an index once it is not negative.
int TfSignalHistory::AlignedSubscriber() const
{
    const int i = cbAlign->currentIndex();
    return i >= 0 && i < m_history.SubscriberCount() ? i : -1;
}

// Shows the chosen subscriber's last result, its trend and its best level, and passes the level on
// to the tone. Font, text and palette are touched only when they change, because this runs at
// every reply and every second.
void TfSignalHistory::refreshAlignment()
{
    const int i = AlignedSubscriber();
    const qint64 now = TSignalHistory::Now();
    std::optional<TSignalStats> st;
    if (i >= 0)
        st = m_history.Stats(i);

    QString text = QStringLiteral("—");
    QColor back = palette().color(QPalette::Base);
    bool digits = false;
    // Stays empty without a subscriber, without a level or with an old one; the tone is then given
    // no level.
    std::optional<int> sounding;
    if (st && st->last) {
        const TSignalSample& last = *st->last;
        text = statusText(last);
        if (last.status == TSignalStatus::Ok) {
            text += QStringLiteral(" дБ");
            back = SignalChart::BandColor(SignalChart::BandOf(last.level));
            digits = true;
            // A level exactly 5000 ms old still sounds, one of 5001 ms does not. The figure stays
            // on the panel either way.
            if (now - last.msecs <= kToneStaleMs)
                sounding = last.level;
        } else {
            back = QColor(230, 230, 230);
        }
    }
    QFont f = lAlignLevel->font();
    // Large for a level, smaller for the words of a failed poll, which are longer and have to fit
    // the same label.
    f.setPixelSize(digits ? 52 : 26);
    f.setBold(true);
    if (f != lAlignLevel->font())
        lAlignLevel->setFont(f);
    if (lAlignLevel->text() != text)
        lAlignLevel->setText(text);
    if (lAlignLevel->palette().color(QPalette::Window) != back) {
        QPalette pal = lAlignLevel->palette();
        pal.setColor(QPalette::Window, back);
        // Black text whatever the desktop theme, since the background is a band colour or light
        // grey rather than the theme's own.
        pal.setColor(QPalette::WindowText, Qt::black);
        lAlignLevel->setPalette(pal);
    }

    QString trend;
    if (i >= 0) {
        switch (TSignalHistory::Trend(m_history.Samples(i), now)) {
        case TSignalTrend::Rising: trend = QStringLiteral("▲ растёт"); break;
        case TSignalTrend::Falling: trend = QStringLiteral("▼ падает"); break;
        case TSignalTrend::Steady: trend = QStringLiteral("● не меняется"); break;
        case TSignalTrend::Unknown: trend = QStringLiteral("—"); break;
        }
    }
    lAlignTrend->setText(trend);
    lAlignBest->setText(QStringLiteral("Лучший с момента сброса: %1")
                            .arg(st && st->max
                                     ? QStringLiteral("%1 дБ").arg(ru().toString(*st->max))
                                     : QStringLiteral("—")));
    m_tone->SetLevel(sounding);
}

// Nothing is redrawn here; Refresh is connected to the history's statsReset signal.
void TfSignalHistory::bbResetClick() { m_history.Reset(TSignalHistory::Now()); }

void TfSignalHistory::bbExportClick()
{
    // Ctrl+S comes here too, and it works even while bbExport is disabled during an export.
    if (Exporting())
        return;
    TLogSaveDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setWindowTitle(QStringLiteral("Экспорт CSV"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilter(QStringLiteral("Файлы CSV (*.csv)"));
    // In the folder exported to last (else the documents folder), under a
    // name that tells the day, as the traffic log's.
    const QString last = THistorySettings().value(QStringLiteral("csvFolder")).toString();
    // The remembered folder may have been deleted or be on a drive no longer present, hence the
    // check that it exists.
    dialog.setDirectory(!last.isEmpty() && QDir(last).exists()
                            ? last
                            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(QStringLiteral("История сигнала ") +
                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ExportCsv(dialog.selectedFiles().first());
}

// True means only that the export has started; its result comes with exportFinished. False means
// that another one is still running, and no signal follows for this call.
bool TfSignalHistory::ExportCsv(const QString& path)
{
    if (Exporting())
        return false;
    // The samples are copied here in one go; turning them into text and
    // writing them runs on another thread, the window answering meanwhile.
    auto csv = std::make_shared<const TSignalCsv>(m_history.Csv());
    // Shared by the thread, which writes them, and the handler below, which reads them after the
    // thread has ended; neither depends on this method's locals.
    auto error = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    m_export.reset(QThread::create([csv, path, error, ok] { *ok = csv->Save(path, error.get()); }));
    bbExport->setEnabled(false);
    connect(m_export.get(), &QThread::finished, this, [this, path, error, ok] {
        // The finished signal is sent shortly before the thread has really ended, and the QThread
        // must not be destroyed until then. Resetting m_export allows the next export.
        m_export->wait();
        m_export.reset();
        bbExport->setEnabled(true);
        // The folder is remembered only after a successful save, so a place that could not be
        // written to is not offered next time.
        if (*ok)
            THistorySettings().setValue(QStringLiteral("csvFolder"),
                                        QFileInfo(path).absolutePath());
        else
            ShowWarning(QStringLiteral("Ошибка при сохранении файла \"%1\".\r\nПричина: %2.")
                            .arg(QDir::toNativeSeparators(path), *error));
        emit exportFinished(*ok);
    });
    m_export->start();
    return true;
}

// ------------------------------------------------------------ the one window

QRect PlaceSignalHistoryWindow(QSize wanted, QSize minimum, const QRect& available,
                               const QRect& beside, const QRect& keepClear)
{
    // Shrinks size to the area, then moves it inside. With an area from 0 to 1919, a width of 900
    // and x at 1500, the window goes to 1020. The + 1 is there because QRect::right() is the last
    // pixel inside, not the one after it.
    auto within = [](const QRect& area, QSize size, int x, int y) {
        size = size.boundedTo(area.size());
        return QRect(QPoint(qBound(area.left(), x, area.right() - size.width() + 1),
                            qBound(area.top(), y, area.bottom() - size.height() + 1)),
                     size);
    };
    // No window to stand beside: the middle of the screen, without regard to keepClear.
    if (beside.isNull())
        return within(available, wanted,
                      available.left() + (available.width() - wanted.width()) / 2,
                      available.top() + (available.height() - wanted.height()) / 2);
    // The candidates are listed in order of preference, right of the main window first, then left.
    // With the main window ending at 799, a width of 900 and a screen ending at 1919, 799 + 900
    // fits and the window starts at 800.
    const QSize size = wanted.boundedTo(available.size());
    QList<QRect> candidates;
    if (beside.right() + size.width() <= available.right())
        candidates << within(available, size, beside.right() + 1, beside.top());
    if (beside.left() - size.width() >= available.left())
        candidates << within(available, size, beside.left() - size.width(), beside.top());
    // No room beside it: at an edge of the screen, over a part of the main
    // window that holds no control being used.
    candidates << within(available, size, available.right(), beside.top())
               << within(available, size, available.left(), beside.top())
               << within(available, size, beside.left(), available.bottom())
               << within(available, size, beside.left(), available.top());
    // The first candidate clear of the control wins. A null keepClear intersects nothing, so the
    // most preferred place is then taken and the search below is not reached.
    for (const QRect& c : candidates)
        if (!c.intersects(keepClear))
            return c;
    // Smaller then, in the largest part of the screen beside or above or
    // below the control, as long as the window's minimum fits there.
    const QRect parts[] = {
        QRect(QPoint(keepClear.right() + 1, available.top()), available.bottomRight()),
        QRect(available.topLeft(), QPoint(keepClear.left() - 1, available.bottom())),
        QRect(QPoint(available.left(), keepClear.bottom() + 1), available.bottomRight()),
        QRect(available.topLeft(), QPoint(available.right(), keepClear.top() - 1))};
    QRect best;
    for (const QRect& part : parts) {
        // A part may be narrow or have no width at all; the window is cut to it and then fails the
        // test against the minimum. The areas are compared in 64 bits, so that large sizes do not
        // overflow.
        const QRect c = within(part, size, beside.left(), beside.top());
        if (c.width() >= minimum.width() && c.height() >= minimum.height() &&
            qint64(c.width()) * c.height() > qint64(best.width()) * best.height())
            best = c;
    }
    // If not even the minimum fits anywhere, the first candidate is used, although it covers the
    // control.
    return best.isNull() ? candidates.first() : best;
}

// With place set, the window gets its default size and a spot beside the main window. Otherwise it
// keeps its size as far as the screen allows, and it moves only if it is not wholly on the screen.
void TfSignalHistory::FitToScreen(bool place)
{
    QWidget* main = Form1 && Form1->isVisible() ? Form1 : nullptr;
    QScreen* s = main ? main->screen() : screen();
    if (!s)
        return;
    // The frame the window manager adds, as the main window has it.
    const QWidget* framed = main ? main : this;
    const QRect f = framed->frameGeometry(), g = framed->geometry();
    // Placement works on outer sizes, so the frame is added before and taken off again for resize.
    // With a frame of 2 by 32, a client area of 900 by 640 is placed as 902 by 672.
    const QSize frame(f.width() - g.width(), f.height() - g.height());
    const QSize client = place ? QSize(900, 640).expandedTo(minimumSizeHint()) : size();
    // In screen coordinates, like the geometries it is compared with. It stays null while the
    // signal bar is hidden, and then nothing has to be kept clear.
    QRect keepClear;
    if (main && Form1->sbRSSI->isVisible())
        keepClear = QRect(Form1->sbRSSI->mapToGlobal(QPoint()), Form1->sbRSSI->size());
    const QRect where =
        PlaceSignalHistoryWindow(client + frame, minimumSizeHint() + frame, s->availableGeometry(),
                                 place && main ? main->frameGeometry() : QRect(), keepClear);
    resize(where.size() - frame);
    // Tested after the resize above, so a window that fits once it has shrunk stays where the user
    // put it.
    if (place || !s->availableGeometry().contains(frameGeometry()))
        move(where.topLeft());
}

// Placed beside the main window only when created; on a later opening the user's position is kept
// if it is still on the screen. A window already visible is just brought to the front.
void ShowSignalHistoryWindow()
{
    const bool first = !fSignalHistory;
    if (first)
        fSignalHistory = new TfSignalHistory;
    if (!fSignalHistory->isVisible())
        fSignalHistory->FitToScreen(first);
    fSignalHistory->show();
    fSignalHistory->raise();
    fSignalHistory->activateWindow();
}

// Does nothing when the window was never opened. May block until a running export is finished, as
// the destructor waits for it. Clearing the pointer lets the next ShowSignalHistoryWindow create a
// new window.
void DestroySignalHistoryWindow()
{
    delete fSignalHistory;
    fSignalHistory = nullptr;
}

// Only builds the button and draws its icon; connecting the click is left to the caller.
QToolButton* MakeSignalHistoryButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("sbHistory"));
    b->setFixedSize(27, 27);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(QStringLiteral("История сигнала"));
    b->setAccessibleName(QStringLiteral("История сигнала"));
    // A level line over the three bands.
    QPixmap pm(19, 19);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Band 2 is drawn at y 1, band 1 at 7 and band 0 at 13, each 5 high: the strongest on top with
    // a pixel between them, as on the chart's level axis.
    for (int band = 0; band < 3; ++band)
        p.fillRect(1, 1 + (2 - band) * 6, 17, 5, SignalChart::BandColor(band));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 70, 200), 1.6));
    const QPointF line[] = {{1, 15}, {5, 11}, {8, 13}, {12, 6}, {15, 8}, {18, 3}};
    p.drawPolyline(line, int(std::size(line)));
    // Ends the painting before the pixmap is used for the icon.
    p.end();
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(19, 19));
    return b;
}
