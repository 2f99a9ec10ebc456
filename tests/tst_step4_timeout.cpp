// A network search that never ends with "End.": the full 120 s wait. Its own
// executable, so that it runs beside the other tests.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"
#include "steps/uDeviceTable.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

class TestStep4Timeout : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // Only the base's own line comes back. The table keeps it, and the
    // signal button keeps the enabled state it had, although the rule
    // would now disable it.
    void searchTimesOut()
    {
        emu::DeviceModel model = app.emulator->model();
        const QByteArray baseLine = model.answer("RECONF").first();
        QVERIFY(baseLine.startsWith("My address is "));
        app.emulator->setScriptedReply("RECONF", baseLine);
        app.openPort();
        Form1->ShowPage(3);
        for (int r = 0; r < 3; ++r)
            Form1->ListView1->SetCell(r, TDeviceTable::colAddress, QStringLiteral("before"));
        Form1->ApplySignalButtonRule();
        QVERIFY(Form1->sbRSSI->isEnabled());

        BoxWatcher boxes;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Form1->bbReconfig, Qt::LeftButton);
        QVERIFY(clock.elapsed() >= 120000);
        QCOMPARE(boxes.texts(), QStringList{"Операция завершена по тайм-ауту"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
        QVERIFY(boxes.boxes[0].atMs >= 120000);

        QCOMPARE(Form1->ListView1->rowCount(), 1);
        QCOMPARE(Form1->ListView1->Cell(0, TDeviceTable::colAddress),
                 QString::fromLatin1(model.baseAddress()));
        QVERIFY(Form1->sbRSSI->isEnabled());
        VerifySearchControlsRestored();
        QCOMPARE(PendingCommand, ckNone);
    }
};

RFLINK_TEST_MAIN(TestStep4Timeout)
#include "tst_step4_timeout.moc"
