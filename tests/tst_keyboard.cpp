// The wizard by keyboard alone: where the focus is when a page is shown, the
// Tab chain of each page, the page gates against the page control's own
// keys, and the signal button whatever presses it.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/TComComboBox.h"
#include "steps/uDeviceTable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

// A key as the user presses it: to the control that has the focus, or to
// the window when none has.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : static_cast<QWidget*>(Form1), key, modifiers);
}

// The names Tab visits, starting after the focused control, until it is back.
QStringList tabCycle()
{
    const QString start = focusName();
    QStringList seen;
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Tab);
        seen << focusName();
        if (seen.last() == start)
            break;
    }
    return seen;
}

int page() { return Form1->PageControl1->currentIndex(); }

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
    AppFixture app;

    void enterNetworkStep()
    {
        app.emulator->setSubscribers(emu::DeviceModel::sampleSubscribers(2));
        app.emulator->setMapped(true);
        app.openPort();
        Form1->bbNext->setEnabled(true);
        Form1->ShowPage(3);
        QCOMPARE(Form1->ListView1->rowCount(), 3);
    }

private slots:
    void init()
    {
        app.start();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    void cleanup() { app.stop(); }

    // Space on whatever has the focus walks the wizard from step 1 to the
    // network search, and never ends the program on the way.
    void spaceThroughTheWizard()
    {
        app.emulator->setSearchTimeMs(200);
        QCOMPARE(focusName(), QStringLiteral("bbNext"));
        press(Qt::Key_Space);
        QCOMPARE(page(), 1);
        QCOMPARE(focusName(), QStringLiteral("bbOpen")); // "Далее >>" is not enabled yet
        press(Qt::Key_Space);
        QVERIFY(Form1->BaseIdentified());
        while (focusName() != QLatin1String("bbNext") && focusName() != QLatin1String("bbOpen"))
            press(Qt::Key_Tab);
        for (int i = 0; i < 5 && focusName() != QLatin1String("bbNext"); ++i)
            press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("bbNext"));
        press(Qt::Key_Space);
        QCOMPARE(page(), 2);
        QCOMPARE(focusName(), QStringLiteral("bbNext"));
        press(Qt::Key_Space);
        QCOMPARE(page(), 3);
        QCOMPARE(focusName(), QStringLiteral("bbReconfig"));
        press(Qt::Key_Space); // "Поиск сети"
        QCOMPARE(Form1->ListView1->rowCount(), 5);
        QVERIFY(focusName() != QLatin1String("bbNext"));
        press(Qt::Key_Space);
        QVERIFY(!ApplicationTerminated());
        QCOMPARE(page(), 3);
    }

    void tabChain_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("cycle");
        QTest::newRow("step 1") << 0 << false << "bbNext" << QStringList{"bbNext"};
        QTest::newRow("step 2, port closed")
            << 1 << false << "bbOpen"
            << QStringList{"BitBtn1", "bbStart", "bbBack", "ComComboBox1", "bbOpen"};
        QTest::newRow("step 2 again, base identified")
            << 1 << true << "bbNext"
            << QStringList{"bbOpen", "BitBtn1", "bbStart", "bbBack", "bbNext"};
        QTest::newRow("step 3") << 2 << true << "bbNext"
                                << QStringList{"RadioGroup1Item0", "cbBaudRate", "cbByteSize",
                                               "cbStopBits",       "cbParity",   "bbWrite",
                                               "bbStart",          "bbBack",     "bbNext"};
        QTest::newRow("step 4") << 3 << true << "bbReconfig"
                                << QStringList{"sbRSSI", "sbHistory", "sbReport",
                                               "bbTest", "ListView1", "bbStart",
                                               "bbBack", "bbNext",    "bbReconfig"};
    }
    // Shown by the wizard's buttons, each page gives the focus to its next
    // action; Tab then goes round the page's own controls and the buttons.
    void tabChain()
    {
        QFETCH(int, step);
        QFETCH(bool, identified);
        QFETCH(QString, first);
        QFETCH(QStringList, cycle);
        if (step == 3) {
            enterNetworkStep();
        } else if (step > 0) {
            Form1->ShowPage(1);
            if (identified)
                QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
            if (identified)
                QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
            if (step == 1 && identified)
                QTest::mouseClick(Form1->bbBack, Qt::LeftButton);
        }
        QCOMPARE(page(), step);
        QCOMPARE(focusName(), first);
        QCOMPARE(tabCycle(), cycle);
    }

    void pageControlKeysDoNotTurnThePage_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Shift+Tab as Tab")
            << int(Qt::Key_Tab) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Step 2 with the port closed: "Далее >>" is disabled, and no key gets
    // past it, from any control of the page.
    void pageControlKeysDoNotTurnThePage()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Form1->ShowPage(1);
        QVERIFY(!Form1->bbNext->isEnabled());
        for (QWidget* w :
             {static_cast<QWidget*>(Form1->ComComboBox1), static_cast<QWidget*>(Form1->bbOpen),
              static_cast<QWidget*>(Form1->BitBtn1)}) {
            w->setFocus();
            press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(page(), 1);
        }
    }

    // During "Поиск сети" "В начало" and "<< Назад" are disabled: neither the
    // page control's keys nor its tabs lead back to step 3.
    void noWayBackDuringSearch()
    {
        enterNetworkStep();
        app.emulator->setSearchTimeMs(2000);
        Form1->PageControl1->tabBar()->show(); // as after a failed start
        QList<int> pages;
        QTimer::singleShot(200, [&] {
            Form1->ListView1->setFocus();
            press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            pages << page();
            QTabBar* tabs = Form1->PageControl1->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
            pages << page();
        });
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        QCOMPARE(pages, (QList<int>{3, 3}));
        QCOMPARE(page(), 3);
    }

    void focusBackAfterTheOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Поиск сети") << "bbReconfig";
        QTest::newRow("Тест") << "bbTest";
    }
    // The button pressed is disabled while its operation runs, which would
    // pass the focus on to the history button (Space there opens a window)
    // or the table; it is back on that button when the step is idle again.
    void focusBackAfterTheOperation()
    {
        QFETCH(QString, button);
        enterNetworkStep();
        app.emulator->setSearchTimeMs(200);
        auto* b = Form1->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->setFocus();
        press(Qt::Key_Space);
        QVERIFY(b->isEnabled());
        QCOMPARE(Form1->ListView1->rowCount(), 3);
        QCOMPARE(focusName(), button);
    }

    void signalButtonByAnyMeans_data()
    {
        QTest::addColumn<QString>("means");
        QTest::newRow("Space") << "space";
        QTest::newRow("screen reader's toggle") << "toggle";
    }
    // The button starts and stops polling on its pressed state; while it
    // waits out its second, the focus does not wander off to "Выход".
    void signalButtonByAnyMeans()
    {
        QFETCH(QString, means);
        enterNetworkStep();
        auto toggle = [&] {
            QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }));
            if (means == "space") {
                Form1->sbRSSI->setFocus();
                press(Qt::Key_Space);
            } else {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Form1->sbRSSI);
                QVERIFY(a && a->actionInterface());
                a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            }
        };
        app.emulator->clearCommandLog();
        toggle();
        QVERIFY(Form1->sbRSSI->isChecked());
        QVERIFY(Form1->SignalThread);
        QVERIFY(AppFixture::waitFor([this] {
            for (const emu::SeenCommand& c : app.emulator->commandLog())
                if (c.text == "SEND RSSI 0")
                    return true;
            return false;
        }));
        QVERIFY(focusName() != QLatin1String("bbNext"));
        toggle();
        QVERIFY(!Form1->sbRSSI->isChecked());
        QVERIFY(!Form1->SignalThread);
        QCOMPARE(int(PendingCommand), int(ckNone));
        QVERIFY(focusName() != QLatin1String("bbNext"));
        if (means == "space")
            QTRY_COMPARE(focusName(), QStringLiteral("sbRSSI"));
    }
};

RFLINK_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
