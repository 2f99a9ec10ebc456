// The wizard frame: navigation, button states, keys, close and shutdown.
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/uRegistry.h"
#include "signal/uThRSSI.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

// Drives Form1 with simulated clicks, keys and direct handler calls, then reads back the page, the
// button states and whether the program counts as ended. For each test init deletes the settings
// file, resets the program state and only then creates the windows; cleanup destroys them. Tests
// that end the program reset its state again themselves, and one of them rebuilds the windows
// midway to see its settings return.
class TestMainWindow : public QObject {
    Q_OBJECT
    QString page() const { return Form1->PageControl1->currentWidget()->objectName(); }

private slots:
    void init()
    {
        // Must come before the windows are created: they take up saved settings, so the 19200 baud
        // of the restart test would otherwise leak into a later one.
        QFile::remove(TRegistryFile::CurrentPath());
        ResetProgramState();
        CreateApplicationWindows();
        Form1->show();
    }
    void cleanup() { DestroyApplicationWindows(); }

    void frame()
    {
        QCOMPARE(Form1->centralWidget()->size(), QSize(586, 358));
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Настройка Зарит-540-03"));
        QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Form1->Image1->size(), QSize(164, 314));
        QCOMPARE(Form1->bbNext->size(), QSize(75, 25));
        QStringList menus;
        // QAction::text() keeps any "&" mnemonic, so adding one to a menu title changes what is
        // compared here.
        for (QAction* a : Form1->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, QStringList({"Файл", "Сервис", "Справка"}));
        QCOMPARE(Form1->COM2->text(), QStringLiteral("Настройки COM-порта"));
        QVERIFY(Form1->N4->isSeparator());
    }

    void navigation()
    {
        QCOMPARE(page(), QStringLiteral("TabSheet1"));
        QVERIFY(!Form1->bbStart->isEnabled());
        QVERIFY(!Form1->bbBack->isEnabled());
        QVERIFY(Form1->bbNext->isEnabled());
        // Called directly, because a simulated click on a disabled button does nothing. The
        // handler itself has to stop at the first page.
        Form1->bbBackClick(); // not clickable on step 1; invoked it changes nothing
        QCOMPARE(page(), QStringLiteral("TabSheet1"));

        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QCOMPARE(page(), QStringLiteral("TabSheet2"));
        QVERIFY(Form1->bbStart->isEnabled());
        QVERIFY(Form1->bbBack->isEnabled());

        // Step 2 keeps this button disabled while no base is identified; there is no device here,
        // so the test enables it by hand.
        Form1->bbNext->setEnabled(true);
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QCOMPARE(page(), QStringLiteral("TabSheet3"));
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QCOMPARE(page(), QStringLiteral("TabSheet4"));
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Выход"));
        QTest::mouseClick(Form1->bbBack, Qt::LeftButton);
        QCOMPARE(page(), QStringLiteral("TabSheet3"));
        // The last page changes the caption to "Выход", so going back has to restore it.
        QCOMPARE(Form1->bbNext->text(), QStringLiteral("Далее >>"));
        QTest::mouseClick(Form1->bbStart, Qt::LeftButton);
        QCOMPARE(page(), QStringLiteral("TabSheet1"));
        QVERIFY(!Form1->bbStart->isEnabled());
        QVERIFY(Form1->PageControl1->tabBar()->isHidden());
    }

    // The modifiers must match exactly: Ctrl together with Shift or Alt does not count as Ctrl.
    void ctrlN_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("enables");
        QTest::newRow("Ctrl+N") << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+N") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Alt+N") << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("N") << 0 << false;
    }
    void ctrlN()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, enables);
        Form1->ShowPage(1);
        // Starts disabled, so an enabled button afterwards can only come from the key.
        Form1->bbNext->setEnabled(false);
        // The key goes to a control on the page: the window previews it.
        QTest::keyClick(Form1->bbOpen, Qt::Key_N, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Form1->bbNext->isEnabled(), enables);
    }

    void closeRefusedWhilePolling()
    {
        BoxWatcher boxes;
        ThRSSI fake;
        // The thread is never started: a non-null SignalThread alone counts as polling. The
        // pointer has to be null again before the local object goes out of scope.
        Form1->SignalThread = &fake;
        QVERIFY(!Form1->close());
        QVERIFY(Form1->isVisible());
        QCOMPARE(boxes.texts(),
                 QStringList{"Перед выходом из пограммы необходимо остановить опрос"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        Form1->SignalThread = nullptr;
        // The same call now succeeds, so the pointer was the only thing holding the window open.
        QVERIFY(Form1->close());
        QVERIFY(ApplicationTerminated());
        ResetProgramState();
    }

    // Settings written at shutdown come back at the next start.
    void settingsSurviveRestart()
    {
        // Set on the component without opening it, so the port name need not exist.
        Form1->ComPort->BaudRate = br19200;
        Form1->ComPort->Parity.Bits = prOdd;
        Form1->ComPort->Port = QStringLiteral("ttyFAKE9");
        Form1->N5Click(); // "Выход": ends without the close query
        QVERIFY(ApplicationTerminated());
        // A restart by hand, in the order of init but without deleting the settings file. The new
        // Form1 is the one cleanup destroys.
        DestroyApplicationWindows();
        ResetProgramState();
        CreateApplicationWindows();
        QCOMPARE(Form1->ComPort->BaudRate, br19200);
        QCOMPARE(Form1->ComPort->Parity.Bits, prOdd);
        QCOMPARE(Form1->ComPort->Port, QStringLiteral("ttyFAKE9"));
    }

    void exitSkipsCloseQuery()
    {
        BoxWatcher boxes;
        ThRSSI fake;
        Form1->SignalThread = &fake;
        Form1->N5Click();
        // Cleared before the wait, since events run during it and the local thread object is about
        // to go.
        Form1->SignalThread = nullptr;
        // Gives a box that opens late, from the event loop, time to appear before none are
        // counted.
        QTest::qWait(20);
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(ApplicationTerminated());
        ResetProgramState();
    }

    void nextOnLastPageCloses()
    {
        // Pages count from 0, so 3 is the fourth, where the next button reads "Выход".
        Form1->ShowPage(3);
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QVERIFY(!Form1->isVisible());
        QVERIFY(ApplicationTerminated());
        ResetProgramState();
    }
};

RFLINK_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
