// Step 4 against the emulated base: the state check on entering, the network
// search, the link test, and the signal button's rule through all of them.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"
#include "steps/uDeviceTable.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using emu::Subscriber;

namespace {
// Everything the base has heard since its log was last cleared, in order of arrival. Comparing the
// whole list also catches commands that should not have been sent.
QStringList commands(const emu::PtyEmulator& e)
{
    QStringList out;
    for (const emu::SeenCommand& c : e.commandLog())
        out << QString::fromLatin1(c.text);
    return out;
}

// The four cells of one row, left to right: number, address, type and link state. A complete
// subscriber row reads "01", its address, "Абонент", "OK".
QStringList row(int r)
{
    QStringList out;
    for (int c = 0; c < 4; ++c)
        out << Form1->ListView1->Cell(r, c);
    return out;
}

// Writes only the address column, and the table grows as needed. Row 1 then reads "", "kept 1",
// "", "", which no reply of the base would give, so rows that were kept are easy to tell.
void fillRows(int n)
{
    for (int r = 0; r < n; ++r)
        Form1->ListView1->SetCell(r, TDeviceTable::colAddress, QStringLiteral("kept %1").arg(r));
}

} // namespace

class TestStep4 : public QObject {
    Q_OBJECT
    AppFixture app;

    QByteArray baseAddress() const { return app.emulator->model().baseAddress(); }
    // The index counts subscribers from 0 and must be below their number. Subscriber i stands in
    // table row i + 1, below the base.
    QByteArray address(int i) const { return app.emulator->model().subscribers()[i].address; }
    // Steps 1 to 3 already done: the page shown, its state check over.
    void enterStep4()
    {
        // ShowPage() returns only when the state check, and any link test it started, is over.
        // Callers can therefore look at the log and the table straight away.
        Form1->ShowPage(3);
        QCOMPARE(Form1->PageControl1->currentIndex(), 3);
    }

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // Without a network the table keeps what it held and the signal button
    // follows the rule on it.
    void enterUnmapped_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("signalButton");
        QTest::newRow("empty table") << 0 << false;
        QTest::newRow("base row only") << 1 << false;
        // The base takes the first row, so the rule needs at least two rows before it enables the
        // signal button.
        QTest::newRow("base and a subscriber") << 2 << true;
    }
    void enterUnmapped()
    {
        QFETCH(int, rows);
        QFETCH(bool, signalButton);
        BoxWatcher boxes;
        app.openPort();
        // The rows must be there before the page is entered, because the rule is applied to them
        // during entering.
        fillRows(rows);
        // Starts from the opposite caption, so that "Поиск сети" afterwards must come from the
        // state reply.
        Form1->bbReconfig->setText(QStringLiteral("Перенастроить"));
        enterStep4();
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Поиск сети"));
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Выход"));
        // Time for a stray GETADT to reach the base before the log is compared with STATE alone.
        QTest::qWait(200);
        QCOMPARE(commands(*app.emulator), QStringList{"STATE"});
        QCOMPARE(Form1->ListView1->rowCount(), rows);
        QCOMPARE(Form1->sbRSSI->isEnabled(), signalButton);
        QCOMPARE(boxes.boxes.size(), 0);
    }

    void enterMapped_data()
    {
        QTest::addColumn<int>("subscribers");
        QTest::newRow("three subscribers, one without link") << 3;
        QTest::newRow("no subscriber") << 0;
    }
    void enterMapped()
    {
        QFETCH(int, subscribers);
        QList<Subscriber> subs = emu::DeviceModel::sampleSubscribers(subscribers);
        // The second subscriber loses its link and must show "нет связи" in row 2. The condition
        // keeps the index valid in the row without subscribers.
        if (subscribers > 1)
            subs[1].linked = false;
        app.emulator->setSubscribers(subs);
        app.emulator->setMapped(true);
        app.openPort();
        BoxWatcher boxes;
        enterStep4();
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Перенастроить"));
        // The order matters: the state reply sets the caption, the caption starts the test, and
        // GETADT has to fill the table before GETMAP can add the link states.
        QCOMPARE(commands(*app.emulator), QStringList({"STATE", "GETADT", "GETMAP"}));
        QCOMPARE(Form1->ListView1->rowCount(), subscribers + 1);
        // After a link test the base's last cell holds "-". After a search it is empty, as
        // searchEndsWithEnd() expects.
        QCOMPARE(row(0), QStringList({"-", QString::fromLatin1(baseAddress()), "База", "-"}));
        for (int i = 0; i < subscribers; ++i)
            QCOMPARE(row(i + 1),
                     QStringList({QStringLiteral("0%1").arg(i + 1), QString::fromLatin1(address(i)),
                                  "Абонент", i == 1 ? "нет связи" : "OK"}));
        QCOMPARE(Form1->sbRSSI->isEnabled(), subscribers > 0);
        QVERIFY(Form1->bbTest->isEnabled());
        QVERIFY(Form1->bbReconfig->isEnabled());
        QCOMPARE(boxes.boxes.size(), 0);
    }

    // Nothing goes out and nothing changes, not even with the caption that
    // would start the test.
    void enterWithPortClosed()
    {
        BoxWatcher boxes;
        fillRows(2);
        Form1->bbReconfig->setText(QStringLiteral("Перенастроить"));
        enterStep4();
        QTest::qWait(200);
        QVERIFY(commands(*app.emulator).isEmpty());
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Перенастроить"));
        // The rows are as fillRows() wrote them, so entering with a closed port neither clears nor
        // fills the table.
        QCOMPARE(row(1), QStringList({"", "kept 1", "", ""}));
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(PendingCommand, ckNone);
    }

    // The state reply here has no "Mapped" line, so the caption stays as set.
    void onlyTheExactCaptionStartsTheTest_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("tests");
        QTest::newRow("exact") << "Перенастроить" << true;
        QTest::newRow("trailing blank") << "Перенастроить " << false;
        QTest::newRow("lower case") << "перенастроить" << false;
    }
    void onlyTheExactCaptionStartsTheTest()
    {
        QFETCH(QString, caption);
        QFETCH(bool, tests);
        // With a "Mapped" line the check would write the caption itself and overwrite the one
        // under test.
        app.emulator->setScriptedReply("STATE", "Started: yes\r\nEND_STATE\r\n");
        app.openPort();
        Form1->bbReconfig->setText(caption);
        enterStep4();
        QTest::qWait(100);
        // GETADT is the first command of the link test, so its presence in the log tells whether
        // the test started.
        QCOMPARE(commands(*app.emulator).contains("GETADT"), tests);
    }

    // A state check that does not complete shows nothing and tests nothing.
    void stateUnanswered()
    {
        BoxWatcher boxes;
        // The base still logs what it hears but does not answer, so the state check runs into its
        // timeout.
        app.emulator->setSilent(true);
        app.openPort();
        Form1->bbReconfig->setText(QStringLiteral("Перенастроить"));
        enterStep4();
        QTest::qWait(100);
        QCOMPARE(commands(*app.emulator), QStringList{"STATE"});
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Перенастроить"));
        // A timeout here stays without a message, unlike in the link test started by its button,
        // where linkTestIncomplete() expects a warning.
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(PendingCommand, ckNone);
    }

    void leaveAndComeBack()
    {
        app.emulator->setMapped(true);
        app.openPort();
        enterStep4();
        // The emulator starts with four subscribers, which with the base makes five rows.
        QCOMPARE(Form1->ListView1->rowCount(), 5);
        QTest::mouseClick(Form1->bbBack, Qt::LeftButton);
        QCOMPARE(Form1->PageControl1->currentIndex(), 2);
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Далее >>"));

        // The base has lost its network meanwhile: the check runs again and
        // finds it gone, and the table still shows the earlier result.
        app.emulator->setMapped(false);
        // Cleared so that the log holds only what the second entering sends. A GETADT in it would
        // mean that the old caption had started a test.
        app.emulator->clearCommandLog();
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Выход"));
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Поиск сети"));
        QCOMPARE(commands(*app.emulator), QStringList{"STATE"});
        QCOMPARE(Form1->ListView1->rowCount(), 5);
        QCOMPARE(row(4)[TDeviceTable::colType], QStringLiteral("Абонент"));
    }

    void searchEndsWithEnd_data()
    {
        QTest::addColumn<int>("subscribers");
        QTest::newRow("four subscribers") << 4;
        QTest::newRow("none found") << 0;
    }
    void searchEndsWithEnd()
    {
        QFETCH(int, subscribers);
        QList<Subscriber> subs = emu::DeviceModel::sampleSubscribers(subscribers);
        // The third subscriber reports an authentication error, to be shown as "ошибка" in row 3.
        // The row without subscribers skips this, as the index would not exist.
        if (subscribers > 2)
            subs[2].link = Subscriber::AuthError;
        app.emulator->setSubscribers(subs);
        // The search takes 400 ms and the controls are sampled at 200 ms, about halfway.
        // Shortening the search must keep the sample inside it.
        app.emulator->setSearchTimeMs(400);
        app.openPort();
        enterStep4();
        fillRows(3);
        // Filling the rows does not apply the rule by itself. After this call the signal button is
        // enabled, as it would be with a real table of three rows.
        Form1->ApplySignalButtonRule();
        app.emulator->clearCommandLog();
        BoxWatcher boxes;

        struct During {
            bool process, gif, animated, reconfig, test, signal, start, back;
            int rows;
        } during{};
        // The click returns only when the search is over, so the state during it must be read from
        // a timer. If the timer never fired, "during" would stay all false and the first check
        // would fail.
        QTimer::singleShot(200, [&] {
            // isHidden() asks whether the widget itself was hidden, whatever the state of its
            // parents, which isVisible() would mix in.
            during = {!Form1->lProcess->isHidden(), !Form1->RxGif->isHidden(),
                      Form1->RxGif->Animate(),      Form1->bbReconfig->isEnabled(),
                      !Form1->bbTest->isHidden(),   !Form1->sbRSSI->isHidden(),
                      Form1->bbStart->isEnabled(),  Form1->bbBack->isEnabled(),
                      Form1->ListView1->rowCount()};
        });
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);

        QVERIFY(during.process && during.gif && during.animated);
        QVERIFY(!during.reconfig && !during.test && !during.signal && !during.start &&
                !during.back);
        QCOMPARE(during.rows, 0);

        // One command is enough: the rows and their link states come with the search itself,
        // without GETADT or GETMAP.
        QCOMPARE(commands(*app.emulator), QStringList{"RECONF"});
        VerifySearchControlsRestored();
        QCOMPARE(Form1->ListView1->rowCount(), subscribers + 1);
        QCOMPARE(row(0), QStringList({"-", QString::fromLatin1(baseAddress()), "База", ""}));
        for (int i = 0; i < subscribers; ++i)
            QCOMPARE(row(i + 1),
                     QStringList({QStringLiteral("0%1").arg(i + 1), QString::fromLatin1(address(i)),
                                  "Абонент", i == 2 ? "ошибка" : "OK"}));
        QCOMPARE(Form1->sbRSSI->isEnabled(), subscribers > 0);
        QCOMPARE(boxes.boxes.size(), 0);
    }

    // A refused search leaves an empty table behind, so the rule disables
    // the signal button that was enabled before.
    void searchRefused_data()
    {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("message");
        QTest::newRow("port closed") << false << int(ckNone) << "COM-порт закрыт";
        QTest::newRow("busy") << true << int(ckLinkMap)
                              << "Выполняется обработка предыдущей команды";
    }
    void searchRefused()
    {
        QFETCH(bool, portOpen);
        QFETCH(int, pending);
        QFETCH(QString, message);
        if (portOpen)
            app.openPort();
        enterStep4();
        fillRows(3);
        Form1->ApplySignalButtonRule();
        app.emulator->clearCommandLog();
        // Set after the step is entered, or the state check would meet the pending command as
        // well.
        PendingCommand = TCommandKind(pending);
        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        VerifySearchControlsRestored();
        // The table is emptied before the refusal is known, so the three rows are gone although no
        // search ran.
        QCOMPARE(Form1->ListView1->rowCount(), 0);
        QVERIFY(!Form1->sbRSSI->isEnabled());
        QTest::qWait(100);
        QVERIFY(commands(*app.emulator).isEmpty());
        // The variable is global. The busy row would otherwise leave its command pending after the
        // test.
        PendingCommand = ckNone;
    }

    // The device disappears in the middle of a search: one error box, the
    // wizard on step 2, and the step's controls restored for the return.
    void searchPortFailure()
    {
        // Far longer than the 300 ms until the unplugging, so the device disappears while the
        // search is certainly running.
        app.emulator->setSearchTimeMs(3000);
        app.openPort();
        enterStep4();
        BoxWatcher boxes;
        QTimer::singleShot(300, [&] { app.emulator->unplug(); });
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        QVERIFY(boxes.waitForBoxes(1));
        // Waits on after the first box, so that a second report of the same failure would be
        // counted.
        QTest::qWait(200);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QVERIFY(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"));
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Далее >>"));
        VerifySearchControlsRestored();
    }

    // A test that does not complete: GETMAP only after a completed address
    // table; the signal button is left alone then, and ruled on otherwise.
    void linkTestIncomplete_data()
    {
        QTest::addColumn<QByteArray>("muted");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("signalBefore");
        QTest::addColumn<bool>("signalAfter");
        // The reply breaks off after the base's row, which leaves one row. The rule would disable
        // the button for that, so its staying enabled shows that the rule was not applied.
        QTest::newRow("GETADT unanswered")
            << QByteArray("GETADT") << QStringList{"GETADT"} << 1 << true << true;
        // The address table is complete with three rows and only the link states are missing. The
        // button starts disabled and must be enabled by the rule.
        QTest::newRow("GETMAP unanswered")
            << QByteArray("GETMAP") << QStringList({"GETADT", "GETMAP"}) << 3 << false << true;
    }
    void linkTestIncomplete()
    {
        QFETCH(QByteArray, muted);
        QFETCH(QStringList, sent);
        QFETCH(int, rows);
        QFETCH(bool, signalBefore);
        QFETCH(bool, signalAfter);
        app.emulator->setSubscribers(emu::DeviceModel::sampleSubscribers(2));
        app.emulator->setMapped(true);
        app.openPort();
        enterStep4();
        QCOMPARE(Form1->ListView1->rowCount(), 3);
        // The unanswered address table gets as far as the base's row.
        emu::DeviceModel model = app.emulator->model();
        // The reply is taken from a copy of the model, so the running emulator is not asked. Its
        // first piece is the base's row, without the end of the table.
        const QByteArray baseRow = model.answer("GETADT").first();
        app.emulator->setScriptedReply(muted, muted == "GETADT" ? baseRow : QByteArray());
        app.emulator->clearCommandLog();
        BoxWatcher boxes;
        // Set by hand after entering, because entering has already applied the rule and would have
        // overwritten it.
        Form1->sbRSSI->setEnabled(signalBefore);

        QTest::mouseClick(Form1->bbTest, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"Операция завершена по тайм-ауту"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
        QTest::qWait(200);
        QCOMPARE(commands(*app.emulator), sent);
        QCOMPARE(Form1->ListView1->rowCount(), rows);
        QCOMPARE(row(0)[TDeviceTable::colNumber], QStringLiteral("-"));
        QVERIFY(Form1->bbTest->isEnabled());
        QVERIFY(Form1->bbReconfig->isEnabled());
        QCOMPARE(Form1->sbRSSI->isEnabled(), signalAfter);
    }

    // The device disappears while a command of the step waits: the failure
    // is reported once, and the step sends nothing after it (no second box
    // about a closed port).
    void portFailureStopsTheStep_data()
    {
        QTest::addColumn<QByteArray>("muted");
        QTest::addColumn<QString>("notSent");
        QTest::newRow("during the state check") << QByteArray("STATE") << "GETADT";
        QTest::newRow("during the address table") << QByteArray("GETADT") << "GETMAP";
    }
    void portFailureStopsTheStep()
    {
        QFETCH(QByteArray, muted);
        QFETCH(QString, notSent);
        app.emulator->setMapped(true);
        app.openPort();
        BoxWatcher boxes;
        if (muted == "GETADT") {
            enterStep4();
            // Entering ran a complete link test and logged its GETMAP. Without clearing, the
            // search for that text at the end would find the old entry.
            TrafficLog()->clear();
            app.emulator->setScriptedReply(muted, QByteArray());
            QTimer::singleShot(300, [&] { app.emulator->unplug(); });
            QTest::mouseClick(Form1->bbTest, Qt::LeftButton);
        } else {
            app.emulator->setScriptedReply(muted, QByteArray());
            // With this caption a link test would follow the state check. If no GETADT is sent, it
            // is the port failure that stopped the step.
            Form1->bbReconfig->setText(QStringLiteral("Перенастроить"));
            QTimer::singleShot(300, [&] { app.emulator->unplug(); });
            // enterStep4() cannot be used here: it expects page index 3, and the failure has moved
            // the wizard to index 1 by the time ShowPage() returns.
            Form1->ShowPage(3);
        }
        QVERIFY(boxes.waitForBoxes(1));
        QTest::qWait(300);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        // Looks in the program's own traffic log, since an unplugged base would no longer hear a
        // command that was still sent.
        QVERIFY(!TrafficLog()->toPlainText().contains(notSent));
        QVERIFY(Form1->bbTest->isEnabled());
        QVERIFY(Form1->bbReconfig->isEnabled());
    }

    // The test does not lock the navigation: the page can be left meanwhile.
    void linkTestKeepsNavigation()
    {
        app.openPort();
        enterStep4();
        // Set after entering. The test started by the button then waits for an answer that does
        // not come and is still waiting when the timer fires at 300 ms.
        app.emulator->setScriptedReply("GETADT", QByteArray());
        BoxWatcher boxes;
        // Each flag starts with the opposite of its expected value, so the checks fail if the
        // timer did not run during the test.
        bool startEnabled = false, backEnabled = false, testEnabled = true, testVisible = false;
        QTimer::singleShot(300, [&] {
            startEnabled = Form1->bbStart->isEnabled();
            backEnabled = Form1->bbBack->isEnabled();
            testEnabled = Form1->bbTest->isEnabled();
            testVisible = !Form1->bbTest->isHidden();
        });
        QTest::mouseClick(Form1->bbTest, Qt::LeftButton);
        QVERIFY(startEnabled && backEnabled);
        // The button is disabled and stays visible during a link test, whereas a search hides it.
        QVERIFY(!testEnabled && testVisible);
    }

    // "Копировать таблицу": a cell from the device that a spreadsheet would
    // run as a formula is pasted as text.
    void copiedTableHoldsNoFormula_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("copied");
        QTest::newRow("=") << "=1+1"
                           << "'=1+1";
        QTest::newRow("+") << "+1+cmd|' /C calc'!A"
                           << "'+1+cmd|' /C calc'!A";
        QTest::newRow("-") << "-2+3"
                           << "'-2+3";
        QTest::newRow("@") << "@SUM(1+1)"
                           << "'@SUM(1+1)";
        QTest::newRow("tab") << "\t=1"
                             << "' =1";
        QTest::newRow("carriage return") << "\r=1"
                                         << "' =1";
        QTest::newRow("a lone dash") << "-"
                                     << "-";
        QTest::newRow("plain") << "00:1A:2B:3C:4D:01"
                               << "00:1A:2B:3C:4D:01";
    }
    void copiedTableHoldsNoFormula()
    {
        QFETCH(QString, cell);
        QFETCH(QString, copied);
        TDeviceTable table;
        table.EnsureRow(0);
        table.SetCell(0, TDeviceTable::colAddress, cell);
        QCOMPARE(
            table.TableText().section(QLatin1Char('\n'), 1, 1).section(QLatin1Char('\t'), 1, 1),
            copied);
    }
};

// As the class with Q_OBJECT is defined in this source file, its moc code is included below it.
RFLINK_TEST_MAIN(TestStep4)
#include "tst_step4.moc"
