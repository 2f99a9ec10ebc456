// The wizard's whole road on Windows (run under Wine): the program's own
// windows and handlers, the Win32 serial line on a COM port that the run's
// script maps to the pseudo-terminal of the emulated base, and the settings
// stored in the current user's registry at the end. The base runs at
// 9600 8N1 (a pseudo-terminal behind a COM port cannot hold 7 data bits or
// parity) and is named by RFLINK_E2E_PORT; without it there is nothing to
// talk to and the test is skipped.

#include "BoxWatcher.h"
#include "TestMain.h"
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/TComComboBox.h"
#include "signal/uSignalHistory.h"
#include "steps/uDeviceTable.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

template <typename Pred> bool waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    return pred();
}

bool identified()
{
    return Form1->lVersion->palette().color(QPalette::WindowText) == QColor(0, 128, 0);
}

} // namespace

class TestWinPlatformE2E : public QObject {
    Q_OBJECT
private slots:
    void wizardRoad();
};

void TestWinPlatformE2E::wizardRoad()
{
    const QString port = qEnvironmentVariable("RFLINK_E2E_PORT");
    if (port.isEmpty())
        QSKIP("RFLINK_E2E_PORT names no COM port mapped to the emulated base");

    CreateApplicationWindows();
    Form1->show();
    // The COM port reached the list from the system's list of serial ports.
    QVERIFY2(Form1->ComComboBox1->findText(port) >= 0,
             qPrintable(TComPort::EnumComPorts().join(QLatin1Char(' '))));
    Form1->SelectPort(port);
    Form1->ComPort->BaudRate = br9600;
    Form1->ComPort->DataBits = dbEight;
    Form1->ComPort->StopBits = sbOneStopBit;
    Form1->ComPort->Parity.Bits = prNone;

    // Step 2: the base identified by its banner.
    QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
    QCOMPARE(Form1->PageControl1->currentIndex(), 1);
    {
        // Any box here is a failure; it is answered, so the failure shows.
        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        QVERIFY2(waitFor(identified, 5000), qPrintable(Form1->lVersion->text() + QLatin1Char('|') +
                                                       boxes.texts().join(QLatin1Char('|'))));
        QCOMPARE(boxes.texts(), QStringList());
    }
    QVERIFY(Form1->lVersion->text().startsWith(QStringLiteral(" Устройство: Zarit")));

    // Step 3: the "Зарит" template (19200 8N1), confirmed and checked by PING.
    QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
    QCOMPARE(Form1->PageControl1->currentIndex(), 2);
    QTest::mouseClick(Form1->RadioGroup1Items->button(1), Qt::LeftButton);
    {
        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        QVERIFY(boxes.waitForBoxes(1, 5000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Настройки приняты")});
    }
    QCOMPARE(Form1->ComPort->BaudRate, br19200);

    // Step 4: no network yet; the search finds the four subscribers.
    QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
    QCOMPARE(Form1->PageControl1->currentIndex(), 3);
    QVERIFY(waitFor([] { return Form1->bbReconfig->isEnabled(); }, 5000));
    QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
    QVERIFY(waitFor([] { return Form1->ListView1->rowCount() == 5; }, 20000));

    // Polling: every subscriber's level comes in, then the button stops it.
    QVERIFY(waitFor([] { return Form1->sbRSSI->isEnabled(); }, 5000));
    QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
    QVERIFY(Form1->sbRSSI->isChecked());
    QVERIFY(waitFor([] { return Form1->SignalThread != nullptr; }, 3000));
    QVERIFY(waitFor(
        [] {
            if (SignalHistory().SubscriberCount() < 4)
                return false;
            for (int i = 0; i < 4; ++i)
                if (SignalHistory().Stats(i).answered < 2)
                    return false;
            return true;
        },
        30000));
    QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
    QVERIFY(waitFor([] { return Form1->SignalThread == nullptr; }, 5000));

    // The end stores the settings in the registry, as "Выход" does.
    DestroyApplicationWindows();
}

RFLINK_TEST_MAIN(TestWinPlatformE2E)
#include "tst_winplatform_e2e.moc"
