// The commissioning report after a session against the emulated base, read
// back from both formats (the page parsed, the PDF's text extracted); a save
// that fails; and copying from the device table.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "ReportPage.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uSession.h"
#include "signal/uSignalHistory.h"
#include "steps/uDeviceTable.h"
#include "windows/uReportForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>

namespace {
// Markup and an ampersand from the device, Cyrillic in its code page, and
// letters a typeface would join into one glyph (the PDF's text must keep them).
const QString kBanner = QStringLiteral("Zarit-540 <b>v2</b> & Связь, firmware fl");
// Holds tags, an ampersand and a line break, so that escaping and the keeping of lines are both
// tested.
const QString kRemarks = QStringLiteral("Объект <i>№ 7</i> & склад\nИнженер: Петров");

using Table = ReportTable;

// Reads the table as the report should show it. The headings take index 0, so table row r is found
// at r + 1.
Table deviceTable()
{
    Table t{TDeviceTable::HeaderLabels()};
    for (int r = 0; r < Form1->ListView1->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << Form1->ListView1->Cell(r, c);
        t << cells;
    }
    return t;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
    AppFixture app;
    // One folder serves the whole class and outlives the single tests, so each test uses file
    // names of its own.
    QTemporaryDir tmp;

    // Identify, write a template, search, test, and poll a few rounds.
    void runSession()
    {
        // The banner is encoded as the device would send it, so the Cyrillic has to survive the
        // decoding on the way to the report.
        app.emulator->setBanner(ToWire(kBanner));
        app.emulator->setSubscribers(emu::DeviceModel::sampleSubscribers(2));
        app.emulator->setSearchTimeMs(200);
        // Lives through the whole session, so the list compared at the end covers every step.
        BoxWatcher boxes;
        Form1->ShowPage(1);
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        QVERIFY(Form1->BaseIdentified());

        Form1->ShowPage(2);
        QTest::mouseClick(Form1->RadioGroup1Items->button(1), Qt::LeftButton); // "Протокол "Зарит""
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"Настройки приняты"});

        Form1->ShowPage(3);
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        // The base and the two subscribers.
        QCOMPARE(Form1->ListView1->rowCount(), 3);
        QTest::mouseClick(Form1->bbTest, Qt::LeftButton);

        // Cleared so that the count awaited below holds polling commands only, not those of the
        // search and the test.
        app.emulator->clearCommandLog();
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        // Not the emulator's blocking wait: polling hands its steps to this thread.
        QVERIFY(AppFixture::waitFor([&] { return app.emulator->commandLog().size() >= 6; }, 10000));
        // Qt ignores a click on a disabled button, so the second click, which stops polling, has
        // to wait until the button is enabled again.
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 3000));
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        // The report is made from the signal history, so the polling thread must be gone before
        // the history is read and compared.
        QVERIFY(AppFixture::waitFor(
            [] { return !Form1->SignalThread && Form1->bbTest->isEnabled(); }, 5000));
        // Still the single box from the template step: searching, testing and polling raised none.
        QCOMPARE(boxes.texts(), QStringList{"Настройки приняты"});
    }

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // The whole session in both files: HTML from the menu, then PDF from the
    // network step's button, which offers the remarks typed for the first.
    void sessionInBothFormats()
    {
        runSession();
        const QString htmlPath = tmp.filePath(QStringLiteral("report.html"));
        const QString pdfPath = tmp.filePath(QStringLiteral("report.pdf"));
        QStringList offered;
        // The path has no extension; the two files are then read as report.html and report.pdf.
        SaveReportBothWays(tmp.filePath(QStringLiteral("report")), kRemarks, &offered);
        // The first save offers an empty remarks field, the second the text typed for the first.
        QCOMPARE(offered, QStringList({QString(), kRemarks}));

        const Table devices = deviceTable();
        // The headings, the base and two subscribers.
        QCOMPARE(devices.size(), 4);
        // One wording is expected in three places: the mode written, the parameters of the open
        // port and the PDF's text.
        const QString mode = QStringLiteral("19200 бод, 8 бит данных, без контроля чётности, 1 "
                                            "стоповый бит");
        const TSignalHistory& history = SignalHistory();
        // Only subscribers are polled, so the base has no entry in the history.
        QCOMPARE(history.SubscriberCount(), 2);

        // The page: well-formed, the device's and the engineer's text as written.
        const ParsedPage page = ParseReportPage(ReadWholeFile(htmlPath));
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        // The banner holds a b tag and the remarks an i tag. Written without escaping, they would
        // turn up here as elements.
        QVERIFY(!page.elements.contains(QStringLiteral("b")));
        QVERIFY(!page.elements.contains(QStringLiteral("i")));
        // With no img or link element the page needs no picture or style sheet beside it.
        QVERIFY(!page.elements.contains(QStringLiteral("img")));
        QVERIFY(!page.elements.contains(QStringLiteral("link")));
        QCOMPARE(page.facts.value(QStringLiteral("Версия")), kBanner);
        QCOMPARE(page.facts.value(QStringLiteral("Как определено")),
                 QStringLiteral("ответ на запрос версии при открытии порта"));
        // The fact goes on after the mode, so only its beginning is compared.
        QVERIFY(page.facts.value(QStringLiteral("Записан")).startsWith(mode));
        QCOMPARE(page.facts.value(QStringLiteral("Шаблон")), QStringLiteral("Протокол \"Зарит\""));
        QCOMPARE(page.facts.value(QStringLiteral("Проверка")),
                 QStringLiteral("подтверждён: устройство ответило на PING"));
        QCOMPARE(page.facts.value(QStringLiteral("COM-порт")), app.emulator->slavePath());
        QCOMPARE(page.facts.value(QStringLiteral("Параметры порта")),
                 mode + QStringLiteral(" (порт открыт)"));
        // The moment itself is not known to the test, so only the form of date and time is
        // checked.
        const QRegularExpression time(
            QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
        QVERIFY(time.match(page.facts.value(QStringLiteral("Последний поиск сети"))).hasMatch());
        QVERIFY(
            time.match(page.facts.value(QStringLiteral("Последний тест соединений"))).hasMatch());
        QCOMPARE(page.tables.value(QStringLiteral("devices")), devices);
        const Table signal = page.tables.value(QStringLiteral("signal"));
        QCOMPARE(signal.size(), 3);
        for (int i = 0; i < 2; ++i) {
            // st.row counts table rows from 0 while devices starts with the headings: the first
            // subscriber, in table row 1, is devices[2]. The signal table has headings too, hence
            // i + 1.
            const TSignalStats st = history.Stats(i);
            QCOMPARE(signal[i + 1].size(), 8);
            // The subscriber's number as the device table writes it.
            QCOMPARE(signal[i + 1][0], devices[st.row + 1][0]);
            QCOMPARE(signal[i + 1][1], st.address);
            // Reading min and max relies on polling having recorded a level for this subscriber.
            QCOMPARE(signal[i + 1][2], QString::number(*st.min));
            QCOMPARE(signal[i + 1][4], QString::number(*st.max));
            QCOMPARE(signal[i + 1][5], QStringLiteral("%1 / %2").arg(st.answered).arg(st.asked));
            // Fractions with the Russian decimal comma.
            const QRegularExpression decimal(QStringLiteral("^-?\\d+,\\d$"));
            // Exactly one digit after the comma: "-45,0" matches, "-45.0" and "-45,25" do not.
            QVERIFY2(decimal.match(signal[i + 1][3]).hasMatch(), qPrintable(signal[i + 1][3]));
            QVERIFY2(decimal.match(signal[i + 1][6]).hasMatch(), qPrintable(signal[i + 1][6]));
            QVERIFY(st.answered >= 2);
        }
        // The remarks have to come back as one paragraph with the line break kept.
        QVERIFY(page.paragraphs.contains(kRemarks));

        // The PDF: A4, every font embedded, the same facts in its text.
        const QString info = ToolOutput(QStringLiteral("pdfinfo"), {pdfPath});
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        const QStringList fonts = ToolOutput(QStringLiteral("pdffonts"), {pdfPath})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // pdffonts prints two heading lines first. Without a font after them the loop below would
        // check nothing and pass.
        QVERIFY(fonts.size() > 2);
        // The match starts from the run of yes/no columns before the object number, because the
        // font names and types in front vary. "yes yes no 12" passes, "no yes yes 12" does not,
        // since three such words must follow each other starting with yes.
        for (const QString& f : fonts.mid(2))
            QVERIFY2(f.contains(QRegularExpression(
                         QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))),
                     qPrintable(f)); // emb column
        // The text is kept in two forms: with its lines, to see that a table row stays together,
        // and with the blanks collapsed, to find phrases that may be wrapped.
        const QString text = PdfText(pdfPath);
        const QString flat = Collapsed(text);
        QVERIFY2(flat.contains(QStringLiteral("Отчёт о вводе в эксплуатацию радиосети")),
                 qPrintable(text));
        QVERIFY(flat.contains(kBanner));
        QVERIFY(flat.contains(mode));
        QVERIFY(flat.contains(QStringLiteral("Протокол \"Зарит\"")));
        // The remarks contain a line break, so they are collapsed the same way before the search.
        QVERIFY(flat.contains(Collapsed(kRemarks)));
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QStringList& row : devices) {
            QStringList cells = row;
            // An empty cell leaves no text in the PDF, and keeping it would ask for a second run
            // of blanks that is not there.
            cells.removeAll(QString());
            QStringList escaped;
            for (const QString& c : cells)
                escaped << QRegularExpression::escape(c);
            // Cells are escaped because they are plain text, not patterns. Any width of blank may
            // part them, but all must stand in order on one line.
            const QRegularExpression re(escaped.join(QStringLiteral("\\s+")));
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& l) { return re.match(l).hasMatch(); }),
                     qPrintable(row.join(QLatin1Char('|'))));
        }
        for (int i = 0; i < 2; ++i) {
            const TSignalStats st = history.Stats(i);
            QVERIFY(flat.contains(
                QStringLiteral("%1 %2 %3").arg(devices[st.row + 1][0], st.address).arg(*st.min)));
        }
    }

    // Nothing done yet: every section says so instead of showing stale or
    // empty facts.
    void nothingDone()
    {
        const QString path = tmp.filePath(QStringLiteral("empty.html"));
        BoxWatcher boxes;
        // The port was never opened in this test, so the save must work without a session.
        QVERIFY(SaveReportTo(path, TReportFormat::Html));
        const ParsedPage page = ParseReportPage(ReadWholeFile(path));
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        QCOMPARE(page.facts.value(QStringLiteral("Версия")), QStringLiteral("не определено"));
        QCOMPARE(page.facts.value(QStringLiteral("Последний поиск сети")),
                 QStringLiteral("в этом сеансе не выполнялся"));
        // An empty section leaves its table out altogether and has a sentence in its place.
        QVERIFY(page.tables.isEmpty());
        for (const char* note :
             {"В этом сеансе режим работы не записывался.", "Таблица устройств пуста.",
              "Опрос уровня сигнала в этом сеансе не проводился."})
            QVERIFY2(page.paragraphs.contains(QString::fromUtf8(note)), note);
        QVERIFY(page.facts.value(QStringLiteral("Параметры порта"))
                    .endsWith(QStringLiteral("(порт закрыт)")));
    }

    // How the base was found, as the port step's own ways go.
    void howFound_data()
    {
        QTest::addColumn<int>("bannerDelayMs");
        QTest::addColumn<bool>("wrongBaud");
        QTest::addColumn<QString>("expected");
        // The banner comes 1.5 seconds late, after the auto-search dialog has been cancelled.
        QTest::newRow("late banner")
            << 1500 << false << "поздний ответ (после самонастройки устройства)";
        QTest::newRow("auto-search")
            << 0 << true
            << "автопоиск параметров порта, найден режим: 19200 бод, 8 бит данных, без контроля "
               "чётности, 1 стоповый бит";
    }
    void howFound()
    {
        QFETCH(int, bannerDelayMs);
        QFETCH(bool, wrongBaud);
        QFETCH(QString, expected);
        app.emulator->setBannerDelayMs(bannerDelayMs);
        // The base is put into the very mode that the search is expected to report.
        if (wrongBaud)
            app.emulator->setMode({19200, 8, emu::Parity::None, 1});
        BoxWatcher boxes;
        // The auto-search dialog: a search that finds the mode and "OK", or
        // "Отмена" to wait for the banner.
        boxes.plan([=](QWidget* w) {
            // The plan must be set before the click on the open button, since the dialog comes up
            // as a result of it.
            if (wrongBaud) {
                // The search goes first, because "OK" takes over the mode it found.
                BoxWatcher::clickButton(w, QStringLiteral("Поиск"));
                BoxWatcher::clickButton(w, QStringLiteral("OK"));
            } else {
                BoxWatcher::clickButton(w, QStringLiteral("Отмена"));
            }
        });
        Form1->ShowPage(1);
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        // In the late banner case the base is identified only some time after the dialog has
        // closed, so the state is awaited, not checked at once.
        QVERIFY(AppFixture::waitFor([] { return Form1->BaseIdentified(); }, 5000));
        const QString path = tmp.filePath(QStringLiteral("found.html"));
        // Both rows write the same file; the second replaces the page of the first.
        QVERIFY(SaveReportTo(path, TReportFormat::Html));
        const ParsedPage page = ParseReportPage(ReadWholeFile(path));
        QCOMPARE(page.facts.value(QStringLiteral("Как определено")), expected);
    }

    // A save that cannot finish: a warning box, and no file of its own left
    // behind; an earlier report at the path stays whole.
    void failedSave_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("reason");
        // The reason in Russian, as every text the user reads.
        const QList<QPair<const char*, QString>> faults{
            {"parent is a file", QStringLiteral("такой папки нет")},
            {"file size limit", QStringLiteral("файл больше допустимого системой размера")}};
        // Each fault is tried with each format, which gives four rows.
        for (const auto& [fault, reason] : faults) {
            QTest::addRow("%s, PDF", fault) << fault << int(TReportFormat::Pdf) << reason;
            QTest::addRow("%s, HTML", fault) << fault << int(TReportFormat::Html) << reason;
        }
    }
    void failedSave()
    {
        QFETCH(QString, fault);
        QFETCH(int, format);
        QFETCH(QString, reason);
        // A folder for each row keeps the file listings compared below free of what other rows
        // leave.
        const QString folder = tmp.filePath(QStringLiteral("fail-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + QStringLiteral("/report");
        const QByteArray earlier = "an earlier report";
        if (fault == "parent is a file") {
            QFile plain(folder + QStringLiteral("/plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            // The parent of this path is a regular file, so nothing can be created under it.
            path = plain.fileName() + QStringLiteral("/report");
        } else {
            QFile old(path);
            // The earlier report is written before the limit is lowered, so that it is complete
            // when the save starts.
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(earlier) == earlier.size());
        }
        // Taken just before the save: an equal list afterwards shows that no partial or temporary
        // file stayed.
        const QStringList before = QDir(folder).entryList(QDir::Files);

        BoxWatcher boxes;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, and that is the case to be
        // reported.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fault == "file size limit") {
            rlimit small = saved;
            // Only the soft limit is lowered. The hard one stays, so the process may raise the
            // soft limit again without special rights.
            small.rlim_cur = 256;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        const bool ok = SaveReportTo(path, TReportFormat(format));
        // Limit and handler are put back before any check: a failing check returns at once, and
        // the limit holds for every file the process writes.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!ok);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("Не удалось сохранить отчёт в файл \"%1\".\r\nПричина: %2.")
                     .arg(path, reason));
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
        if (fault == "file size limit")
            QCOMPARE(ReadWholeFile(path), earlier);
        else
            QVERIFY(!QFileInfo::exists(path));
    }

    // The table's menu and Ctrl+C copy what it shows, and change nothing.
    void copyFromTable()
    {
        app.emulator->setSubscribers(emu::DeviceModel::sampleSubscribers(2));
        // Set before the port is opened, so that the base already has a network whose devices fill
        // the table.
        app.emulator->setMapped(true);
        app.openPort();
        Form1->ShowPage(3);
        TDeviceTable* table = Form1->ListView1;
        QCOMPARE(table->rowCount(), 3);
        // A tab from the device must not shift the spreadsheet's columns.
        table->SetCell(2, TDeviceTable::colLink, QStringLiteral("a\tb"));
        // Makes row 0 current, a different row from the one the menu is opened on, so that a
        // change of the current row would show at the end.
        table->selectRow(0);
        // Taken after the tab was put in, so the last comparison also proves that replacing the
        // tab affects the copy, not the cell.
        const Table shown = deviceTable();
        app.emulator->clearCommandLog();
        QClipboard* clip = QGuiApplication::clipboard();

        auto openMenuAt = [&](QPoint pos) {
            // The event goes to the viewport in the viewport's own coordinates, as a real right
            // click would; the global position is where a menu would open.
            QContextMenuEvent e(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(table->viewport(), &e);
            QVERIFY(table->CopyMenu()->isVisible());
        };
        // The address cell of the first subscriber. The address copied must be that of the row
        // under the pointer, not of the current row 0.
        openMenuAt(table->visualRect(table->model()->index(1, 1)).center());
        QVERIFY(table->CopyAddressAction()->isEnabled());
        table->CopyAddressAction()->trigger();
        // Triggering an action from code does not close its menu, so this is done by hand before
        // the next one is opened.
        table->CopyMenu()->close();
        QCOMPARE(clip->text(), table->Cell(1, TDeviceTable::colAddress));
        // An empty cell would also equal an empty clipboard; the length rules that out.
        QCOMPARE(table->Cell(1, TDeviceTable::colAddress).size(), 17);

        // Tabs part the cells and each row ends with a line feed, the last one too. shown[0] holds
        // the headings, so the base is shown[1], and the tab set above comes out as a blank.
        const QString expected = QStringLiteral("№\tСетевой адрес\tТип\tСоединение\n") +
                                 QStringLiteral("-\t%1\tБаза\t-\n").arg(shown[1][1]) +
                                 QStringLiteral("01\t%1\tАбонент\tOK\n").arg(shown[2][1]) +
                                 QStringLiteral("02\t%1\tАбонент\ta b\n").arg(shown[3][1]);
        // A point that hits no row: copying the whole table must work from there as well.
        openMenuAt(QPoint(5, table->viewport()->height() - 3)); // below the rows
        table->CopyTableAction()->trigger();
        table->CopyMenu()->close();
        QCOMPARE(clip->text(), expected);

        // The clipboard already holds the expected text from the menu; cleared, it can only get it
        // back from Ctrl+C.
        clip->clear();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), expected);

        QCOMPARE(deviceTable(), shown);
        QCOMPARE(table->currentRow(), 0);
        // A command sent late would be missed by an immediate look at the log, so the line has to
        // fall quiet first.
        QVERIFY(app.emulator->waitUntilQuiet(1000));
        QVERIFY(app.emulator->commandLog().isEmpty());
    }
};

RFLINK_TEST_MAIN(TestReport)
#include "tst_report.moc"
