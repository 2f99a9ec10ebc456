// The window "История сигнала": opened from step 4 and the menu, open during
// a real polling run against the emulated base (subscribers that answer,
// fade to no link and stop answering), its chart and table from a known
// history, the alignment view, "Сбросить", "Экспорт CSV…" and "Звук".
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "signal/uDrawRSSI.h"
#include "signal/uSignalHistory.h"
#include "steps/uDeviceTable.h"
#include "windows/uAlignTone.h"
#include "windows/uSignalHistoryForm.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>

using emu::Subscriber;

namespace {
constexpr qint64 kT0 = 1'800'000'000'000;

QString addressOf(int row)
{
    return QStringLiteral("00:1A:2B:3C:4D:%1").arg(row, 2, 10, QChar('0'));
}

int countOf(const std::deque<TSignalSample>& samples, TSignalStatus status)
{
    return int(std::count_if(samples.begin(), samples.end(),
                             [&](const TSignalSample& s) { return s.status == status; }));
}

QList<int> requestIndices(const emu::PtyEmulator& e)
{
    QList<int> out;
    for (const emu::SeenCommand& c : e.commandLog())
        if (c.text.startsWith("SEND RSSI"))
            out << c.text.mid(10).toInt();
    return out;
}

QString cell(const TfSignalHistory& w, int row, int column)
{
    const QTableWidgetItem* it = w.tStats->item(row, column);
    return it ? it->text() : QString();
}

// A known history: row 1 with a no-link gap between two stretches, row 2
// that never answered.
void fillKnownHistory(TSignalHistory& h)
{
    h.BeginRun();
    const std::optional<int> levels[] = {-10, -12, std::nullopt, -30, -32};
    for (int k = 0; k < 5; ++k) {
        h.BeginPoll(1, addressOf(1), kT0 + k * 400);
        h.RecordReply(1, addressOf(1), levels[k], kT0 + k * 400 + 100);
        h.BeginPoll(2, addressOf(2), kT0 + k * 400 + 200);
        h.EndPoll(kT0 + k * 400 + 390);
    }
}
} // namespace

class TestSignalHistoryWindow : public QObject {
    Q_OBJECT
    AppFixture app;

    void clickSignalButton()
    {
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 3000));
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
    }
    const std::deque<TSignalSample>& samplesOf(int row)
    {
        static const std::deque<TSignalSample> none;
        const int i = SignalHistory().IndexOf(row, addressOf(row));
        return i < 0 ? none : SignalHistory().Samples(i);
    }

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // The button sits beside the signal button and stays usable while
    // polling runs; the menu entry opens the same window; it is not modal.
    void opensFromStepAndMenu()
    {
        app.enterMappedNetwork(emu::DeviceModel::sampleSubscribers(2));
        auto* history = Form1->findChild<QToolButton*>(QStringLiteral("sbHistory"));
        QVERIFY(history);
        QCOMPARE(history->toolTip(), QStringLiteral("История сигнала"));
        QBoxLayout* row = nullptr;
        for (QBoxLayout* l : Form1->TabSheet4->findChildren<QBoxLayout*>())
            if (l->indexOf(Form1->sbRSSI) >= 0)
                row = l;
        QVERIFY(row);
        QCOMPARE(row->indexOf(history), row->indexOf(Form1->sbRSSI) + 1);

        clickSignalButton();
        QVERIFY(Form1->SignalThread);
        QVERIFY(history->isEnabled());
        QTest::mouseClick(history, Qt::LeftButton);
        QVERIFY(fSignalHistory && fSignalHistory->isVisible());
        QCOMPARE(fSignalHistory->windowTitle(), QStringLiteral("История сигнала"));
        QVERIFY(!fSignalHistory->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        TfSignalHistory* first = fSignalHistory;
        fSignalHistory->close();

        QCOMPARE(Form1->N8->text(), QStringLiteral("История сигнала"));
        QVERIFY(Form1->N2->actions().contains(Form1->N8)); // "Сервис"
        Form1->N8->trigger();
        QCOMPARE(fSignalHistory, first);
        QVERIFY(fSignalHistory->isVisible());
        QVERIFY(Form1->SignalThread); // polling went on
        QVERIFY(AppFixture::waitFor([&] { return requestIndices(*app.emulator).size() >= 3; }));
    }

    // With the window open, a run over three subscribers: one answers
    // throughout, one fades to no link, one stops answering. Every poll
    // is recorded as it went, and step 4 asks and draws as it always does.
    void recordsAPollingRun()
    {
        QList<Subscriber> subs = emu::DeviceModel::sampleSubscribers(3);
        subs[0].level = -8;
        subs[1].level = -20;
        subs[2].level = -31;
        app.enterMappedNetwork(subs);
        ShowSignalHistoryWindow();
        fSignalHistory->cbRange->setCurrentIndex(0);
        BoxWatcher boxes;
        clickSignalButton();
        auto levels = [&](int row) { return countOf(samplesOf(row), TSignalStatus::Ok); };
        QVERIFY(AppFixture::waitFor(
            [&] { return levels(1) >= 2 && levels(2) >= 2 && levels(3) >= 2; }, 8000));

        subs[1].linked = false;
        app.emulator->setSubscribers(subs);
        app.emulator->setScriptedReply("SEND RSSI 2", QByteArray());
        QVERIFY(AppFixture::waitFor(
            [&] {
                return countOf(samplesOf(2), TSignalStatus::NoLink) >= 2 &&
                       countOf(samplesOf(3), TSignalStatus::NoAnswer) >= 2;
            },
            10000));
        QVERIFY(fSignalHistory->isVisible());
        fSignalHistory->Refresh();

        // What the step showed meanwhile is what it shows without the window.
        QImage noLink = Form1->Image2->pixmap().toImage();
        DrawNoLink(noLink, QStringLiteral("нет связи"));
        QImage level = Form1->Image2->pixmap().toImage();
        DrawSignalBar(level, -8);
        QCOMPARE(Form1->ListView1->SignalPicture(1), level);
        QCOMPARE(Form1->ListView1->SignalPicture(2), noLink);

        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton); // stop; the link test follows
        QVERIFY(AppFixture::waitFor([] { return Form1->bbTest->isEnabled(); }, 5000));
        QCOMPARE(boxes.boxes.size(), 0);

        const QList<int> asked = requestIndices(*app.emulator);
        for (int k = 0; k < asked.size(); ++k)
            QCOMPARE(asked[k], k % 3);

        // Row 1: every poll answered with its level.
        TSignalHistory& h = SignalHistory();
        QCOMPARE(h.SubscriberCount(), 3);
        for (const TSignalSample& s : samplesOf(1))
            QVERIFY(s.status == TSignalStatus::Ok && s.level == -8);
        const TSignalStats s1 = h.Stats(h.IndexOf(1, addressOf(1)));
        QVERIFY(s1.asked >= 4);
        QCOMPARE(s1.answered, s1.asked);
        QCOMPARE(*s1.min, -8);
        QCOMPARE(*s1.max, -8);
        // Row 2: levels, then no link; no link is an answer.
        const TSignalStats s2 = h.Stats(h.IndexOf(2, addressOf(2)));
        QCOMPARE(s2.answered, s2.asked);
        QCOMPARE(s2.last->status, TSignalStatus::NoLink);
        QCOMPARE(*s2.max, -20);
        // Row 3: levels, then the polls that ran into their wait.
        const TSignalStats s3 = h.Stats(h.IndexOf(3, addressOf(3)));
        QCOMPARE(s3.asked - s3.answered, countOf(samplesOf(3), TSignalStatus::NoAnswer));
        QCOMPARE(s3.last->status, TSignalStatus::NoAnswer);
        QVERIFY(*s3.lossPercent() > 0);
        // Every request is one poll; the last may have been cut short by the stop.
        const int polls = s1.asked + s2.asked + s3.asked;
        QVERIFY2(polls == asked.size() || polls == asked.size() - 1,
                 qPrintable(QStringLiteral("%1 polls, %2 requests").arg(polls).arg(asked.size())));

        // The window shows the same.
        TfSignalHistory& w = *fSignalHistory;
        w.Refresh();
        QCOMPARE(w.tStats->rowCount(), 3);
        QCOMPARE(cell(w, 0, TfSignalHistory::colLast), QStringLiteral("-8"));
        QCOMPARE(cell(w, 1, TfSignalHistory::colLast), QStringLiteral("нет связи"));
        QCOMPARE(cell(w, 2, TfSignalHistory::colLast), QStringLiteral("нет ответа"));
        QCOMPARE(cell(w, 2, TfSignalHistory::colAnswered),
                 QStringLiteral("%1 / %2").arg(s3.answered).arg(s3.asked));
        QCOMPARE(cell(w, 0, TfSignalHistory::colLoss), QStringLiteral("0,0"));
        QVERIFY(QLocale(QLocale::Russian).toDouble(cell(w, 2, TfSignalHistory::colLoss)) > 0);
        QCOMPARE(w.Chart->Lines().size(), 3);
        for (int row = 0; row < 3; ++row) {
            const QList<QList<QPointF>> lines = w.Chart->Lines()[row].segments;
            QVERIFY(!lines.isEmpty());
            for (const QList<QPointF>& s : lines)
                for (const QPointF& p : s)
                    QCOMPARE(int(p.y()), subs[row].level);
        }
    }

    // The chart's lines, bands and legend, and the table, from a known history.
    void chartAndTableFromKnownHistory()
    {
        TSignalHistory h;
        fillKnownHistory(h);
        TfSignalHistory w(h);
        w.cbRange->setCurrentIndex(3); // "Всё"
        w.show();
        w.Refresh();

        // One line and one legend entry per subscriber, even the silent one;
        // the no-link sample breaks row 1's line.
        const QList<TChartLine>& lines = w.Chart->Lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].segments,
                 (QList<QList<QPointF>>{{{qreal(kT0 + 100), -10}, {qreal(kT0 + 500), -12}},
                                        {{qreal(kT0 + 1300), -30}, {qreal(kT0 + 1700), -32}}}));
        QVERIFY(lines[1].segments.isEmpty());
        QVERIFY(lines[0].color != lines[1].color);
        QCOMPARE(w.Chart->LegendTexts(),
                 (QStringList{"№1  00:1A:2B:3C:4D:01", "№2  00:1A:2B:3C:4D:02"}));
        QVERIFY(w.Chart->LevelMin() <= -40 && w.Chart->LevelMax() >= 0);

        QCOMPARE(w.tStats->rowCount(), 2);
        const QStringList row1Cells = {
            "1", "00:1A:2B:3C:4D:01", "-32", "-32", "-21,0", "-10", "5 / 5", "0,0"};
        for (int c = 0; c < row1Cells.size(); ++c)
            QCOMPARE(cell(w, 0, c), row1Cells[c]);
        QCOMPARE(cell(w, 1, TfSignalHistory::colLast), QStringLiteral("нет ответа"));
        QCOMPARE(cell(w, 1, TfSignalHistory::colMin), QString());
        QCOMPARE(cell(w, 1, TfSignalHistory::colAnswered), QStringLiteral("0 / 5"));
        QCOMPARE(cell(w, 1, TfSignalHistory::colLoss), QStringLiteral("100,0"));

        // For a screen reader: a window, and a chart that tells each
        // subscriber's last level.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(w.Chart);
        QVERIFY(chart);
        QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("График уровня сигнала"));
        QCOMPARE(chart->text(QAccessible::Description),
                 QStringLiteral("Последний уровень. №1  00:1A:2B:3C:4D:01: -32 дБ; "
                                "№2  00:1A:2B:3C:4D:02: нет ответа"));
    }

    // Large digits in the band's colour, the trend, the best level since the
    // reset and the tone's pitch follow the chosen subscriber; "Сбросить"
    // starts the statistics afresh and keeps the samples.
    void alignmentAndReset()
    {
        TSignalHistory h;
        const qint64 now = TSignalHistory::Now();
        const int rising[] = {-30, -25, -14, -17};
        for (int k = 0; k < 4; ++k) {
            h.BeginPoll(1, addressOf(1), now - 4000 + k * 1000);
            h.RecordReply(1, addressOf(1), rising[k], now - 3900 + k * 1000);
        }
        h.RecordReply(2, addressOf(2), -5, now - 100);
        TfSignalHistory w(h);
        w.show();
        QCOMPARE(w.AlignedSubscriber(), 0);
        QCOMPARE(w.lAlignLevel->text(), QStringLiteral("-17 дБ"));
        QCOMPARE(w.lAlignLevel->palette().color(QPalette::Window), SignalChart::BandColor(1));
        QCOMPARE(w.lAlignTrend->text(), QStringLiteral("▲ растёт"));
        QCOMPARE(w.lAlignBest->text(), QStringLiteral("Лучший с момента сброса: -14 дБ"));
        QCOMPARE(w.Tone()->Frequency(), ToneFrequency(-17));

        // A reply comes: the view follows at once, before any redraw.
        h.RecordReply(1, addressOf(1), std::nullopt, TSignalHistory::Now());
        QCOMPARE(w.lAlignLevel->text(), QStringLiteral("нет связи"));
        QCOMPARE(w.Tone()->Frequency(), 0.0);

        // The table picks the subscriber.
        QTest::mouseClick(w.tStats->viewport(), Qt::LeftButton, {},
                          w.tStats->visualItemRect(w.tStats->item(1, 0)).center());
        QCOMPARE(w.AlignedSubscriber(), 1);
        QCOMPARE(w.lAlignLevel->text(), QStringLiteral("-5 дБ"));
        QCOMPARE(w.lAlignLevel->palette().color(QPalette::Window), SignalChart::BandColor(2));

        const size_t kept = h.Samples(0).size();
        QTest::mouseClick(w.bbReset, Qt::LeftButton);
        QCOMPARE(w.lAlignBest->text(), QStringLiteral("Лучший с момента сброса: —"));
        QCOMPARE(cell(w, 0, TfSignalHistory::colMin), QString());
        QCOMPARE(cell(w, 0, TfSignalHistory::colAnswered), QStringLiteral("0 / 0"));
        QVERIFY(w.lSince->text().startsWith(QStringLiteral("Статистика с ")));
        QCOMPARE(h.Samples(0).size(), kept);
        QVERIFY(h.ResetMsecs() >= now);
    }

    // "Звук" is offered only where there is an audio output; otherwise it
    // says why not.
    void soundOnlyWithAnOutput()
    {
        TSignalHistory h;
        TfSignalHistory w(h);
        w.show();
        const bool available = TAlignTone::OutputAvailable();
        QCOMPARE(w.cbSound->text(), QStringLiteral("Звук"));
        QCOMPARE(w.cbSound->isEnabled(), available);
        QCOMPARE(w.lSoundNote->isVisible(), !available);
        if (!available)
            QCOMPARE(w.lSoundNote->text(),
                     QStringLiteral("Звук недоступен: в системе нет устройства вывода звука."));
    }

    // The keyboard alone: Tab goes through every control once, the table
    // and the chart trapping none; Shift+Tab back; Esc closes the window.
    void keyboard()
    {
        TSignalHistory h;
        fillKnownHistory(h);
        TfSignalHistory w(h);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QStringList order = {"cbRange", "bbReset", "bbExport", "tStats", "cbAlign"};
        if (w.cbSound->isEnabled())
            order << "cbSound";
        QCOMPARE(QApplication::focusWidget(), w.cbRange);
        auto walk = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
            QStringList seen;
            for (int k = 0; k < order.size(); ++k) {
                seen << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), key, mods);
            }
            seen << QApplication::focusWidget()->objectName();
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab, Qt::NoModifier), order + QStringList{order.first()});
        QStringList back = order;
        std::reverse(back.begin(), back.end());
        back.prepend(order.first());
        QCOMPARE(walk(Qt::Key_Backtab, Qt::ShiftModifier), back);
        QVERIFY(w.isVisible());
        QTest::keyClick(w.tStats, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    // Where the window opens: within the screen, beside the main window
    // where there is room, never over step 4's signal button.
    void placement_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("button");
        QTest::addColumn<QRect>("placed");
        const QRect hd(0, 0, 1920, 1040);
        const QRect small(0, 0, 1280, 900);
        QTest::newRow("room on the right") << QSize(900, 640) << hd << QRect(100, 100, 700, 560)
                                           << QRect(150, 600, 27, 27) << QRect(800, 100, 900, 640);
        QTest::newRow("room on the left only")
            << QSize(900, 640) << hd << QRect(1100, 50, 700, 560) << QRect(1150, 550, 27, 27)
            << QRect(200, 50, 900, 640);
        QTest::newRow("no room beside: the screen's right edge, clear of the button")
            << QSize(900, 640) << small << QRect(200, 100, 700, 560) << QRect(250, 600, 27, 27)
            << QRect(380, 100, 900, 640);
        QTest::newRow("the button under both edges: at the bottom")
            << QSize(1100, 500) << small << QRect(90, 200, 1100, 600) << QRect(650, 300, 27, 27)
            << QRect(90, 400, 1100, 500);
        QTest::newRow("larger than the screen: what is left beside the button")
            << QSize(1350, 960) << small << QRect(0, 0, 700, 560) << QRect(50, 500, 27, 27)
            << QRect(77, 0, 1203, 900);
        QTest::newRow("large fonts on a small screen: smaller, below the button")
            << QSize(900, 640) << QRect(0, 0, 853, 600) << QRect(0, 0, 588, 378)
            << QRect(421, 61, 27, 27) << QRect(0, 88, 853, 512);
        QTest::newRow("no main window: centred") << QSize(900, 640) << QRect(100, 0, 1280, 900)
                                                 << QRect() << QRect() << QRect(290, 130, 900, 640);
    }
    void placement()
    {
        QFETCH(QSize, wanted);
        QFETCH(QRect, available);
        QFETCH(QRect, main);
        QFETCH(QRect, button);
        QFETCH(QRect, placed);
        QCOMPARE(PlaceSignalHistoryWindow(wanted, QSize(520, 480), available, main, button),
                 placed);
    }

    // Opened from step 4 it fits the screen, frame and all, and leaves the
    // signal button free (also with large fonts on a small screen).
    void fitsTheScreen()
    {
        app.enterMappedNetwork(emu::DeviceModel::sampleSubscribers(2));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        ShowSignalHistoryWindow();
        QVERIFY(QTest::qWaitForWindowExposed(fSignalHistory));
        const QRect screen = fSignalHistory->screen()->availableGeometry();
        const QRect frame = fSignalHistory->frameGeometry();
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3×%4 on %5×%6")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())
                                                        .arg(screen.width())
                                                        .arg(screen.height())));
        const QRect button(Form1->sbRSSI->mapToGlobal(QPoint()), Form1->sbRSSI->size());
        QVERIFY(!frame.intersects(button));
        // Every control whole inside it.
        for (QWidget* c : QList<QWidget*>{fSignalHistory->bbExport, fSignalHistory->cbRange,
                                          fSignalHistory->tStats, fSignalHistory->cbSound})
            QVERIFY2(fSignalHistory->rect().contains(
                         QRect(c->mapTo(fSignalHistory, QPoint()), c->size())),
                     qPrintable(c->objectName()));
    }

    // "Экспорт CSV…": the dialog offers a dated name in the folder exported
    // to last; the file is written on another thread and holds the samples
    // of the moment it was asked for, polling meanwhile going on; a failure
    // says why and keeps the old file.
    void exportButton_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("written") << false;
        QTest::newRow("disk full: warned, old file kept") << true;
    }
    void exportButton()
    {
        QFETCH(bool, diskFull);
        TSignalHistory h;
        fillKnownHistory(h);
        TfSignalHistory w(h);
        w.show();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("signal.csv"));
        if (diskFull) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        struct Offered {
            QString suffix, name, folder;
        };
        QList<Offered> offered;
        BoxWatcher boxes;
        auto answer = [&](QWidget* dlg) {
            auto* d = qobject_cast<QFileDialog*>(dlg);
            QVERIFY(d);
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            offered.append({d->defaultSuffix(), name->text(), d->directory().absolutePath()});
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        };
        boxes.plan(answer);
        if (diskFull)
            boxes.planClick(QStringLiteral("Да")); // replace it

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (diskFull) {
            rlimit small = saved;
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        QSignalSpy finished(&w, &TfSignalHistory::exportFinished);
        QTest::mouseClick(w.bbExport, Qt::LeftButton);
        QVERIFY(w.Exporting());
        QVERIFY(!w.bbExport->isEnabled());
        QVERIFY(!w.ExportCsv(path)); // one at a time
        h.RecordReply(1, addressOf(1), -5, kT0 + 5000);
        QVERIFY(finished.wait(30000));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(finished.value(0).value(0).toBool(), !diskFull);
        QVERIFY(w.bbExport->isEnabled());
        QCOMPARE(offered.value(0).suffix, QStringLiteral("csv"));
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        QVERIFY2(offered.value(0).name.startsWith(QStringLiteral("История сигнала ") + day),
                 qPrintable(offered.value(0).name));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (diskFull) {
            QCOMPARE(bytes, QByteArray("old"));
            QCOMPARE(boxes.texts().last(),
                     QStringLiteral("Ошибка при сохранении файла \"%1\".\r\n"
                                    "Причина: файл больше допустимого системой размера.")
                         .arg(path));
            QCOMPARE(boxes.boxes.last().icon, QStringLiteral("warning"));
            return;
        }
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.count("\r\n"), 1 + 10); // the header and every sample then
        QStringList seen = boxes.texts();
        seen.removeAll(QString());
        QVERIFY(seen.isEmpty());

        // The next export starts where this one went.
        QVERIFY(offered.value(0).folder != dir.path());
        boxes.plan([&](QWidget* dlg) { answer(dlg); });
        boxes.planClick(QStringLiteral("Да"));
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(finished.size() == 2 || finished.wait(30000));
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered[1].folder, QFileInfo(dir.path()).absoluteFilePath());
    }
};

RFLINK_TEST_MAIN(TestSignalHistoryWindow)
#include "tst_signalhistory_window.moc"
