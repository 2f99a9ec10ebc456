// The full sweep with nothing answering (84 tries of 1000 ms each, about
// 85 s): its own executable so that it runs beside the other tests.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "port/uComSearch.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>

class TestComSearchNoDevice : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // Through "Открыть" on a silent base. The port starts at 56000 baud,
    // which the baud list does not hold: it keeps its "9600". Every try goes
    // out in the sweep's order (the pty shows baud rate, stop bits and odd
    // parity; data bits and even-versus-none it cannot), then the warning,
    // and the port and the lists are back at what they were.
    void noDevice()
    {
        app.emulator->setSilent(true);
        TComPort* port = Form1->ComPort;
        port->BaudRate = br56000;
        port->DataBits = dbEight;
        port->StopBits = sbTwoStopBits;
        port->Parity.Bits = prOdd;
        Form1->ShowPage(1);

        auto lists = [] {
            return QList<int>{
                fComSearch->cbBaudRate->currentIndex(), fComSearch->cbByteSize->currentIndex(),
                fComSearch->cbStopBits->currentIndex(), fComSearch->cbParity->currentIndex()};
        };
        QList<int> shown, after;
        QString secondButton;
        QSignalSpy progress(fComSearch->Progress, &QProgressBar::valueChanged);
        BoxWatcher boxes;
        boxes.plan([&](QWidget*) {
            shown = lists();
            QTest::mouseClick(fComSearch->BitBtn1, Qt::LeftButton); // the whole sweep
            after = lists();
            secondButton = fComSearch->BitBtn2->text();
            QTest::keyClick(fComSearch->BitBtn1, Qt::Key_Escape);
        });
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);

        const QList<emu::SeenCommand> log = app.emulator->commandLog();
        QCOMPARE(log.size(), 1 + 84);
        QCOMPARE(log[0].text, QByteArray("GETVER"));
        QCOMPARE(log[0].baud, 56000);
        const int rates[] = {4800, 9600, 14400, 19200, 38400, 57600, 115200};
        int i = 1;
        for (int bs = 0; bs < 2; ++bs)
            for (int pr = 0; pr < 3; ++pr)
                for (int sb = 0; sb < 2; ++sb)
                    for (int rate : rates) {
                        const emu::SeenCommand& c = log[i++];
                        const QByteArray where = QByteArray::number(i - 1);
                        QVERIFY2(c.text == "PING", where);
                        QVERIFY2(c.baud == rate, where);
                        QVERIFY2(c.twoStopBits == (sb == 1), where);
                        QVERIFY2(c.oddParity == (pr == 1), where);
                    }

        // Each try counted out of the whole sweep; the bar goes with the sweep.
        QList<int> counted;
        for (const QList<QVariant>& v : progress)
            if (v[0].toInt() > 0)
                counted << v[0].toInt();
        QCOMPARE(counted.size(), 84);
        QCOMPARE(counted.first(), 1);
        QCOMPARE(counted.last(), 84);
        QCOMPARE(fComSearch->Progress->text(), QStringLiteral("попытка 84 из 84"));
        QVERIFY(fComSearch->Progress->isHidden());

        QStringList texts;
        for (const BoxRecord& b : boxes.boxes)
            if (!b.icon.isEmpty())
                texts << b.icon + ": " + b.text;
        QCOMPARE(texts,
                 QStringList{"warning: Не удалось настроить COM-порт. Проверьте правильность "
                             "подключения устройства к компьютеру."});
        QCOMPARE(secondButton, QStringLiteral("Отмена"));
        QCOMPARE(shown, (QList<int>{1, 1, 1, 1}));
        QCOMPARE(after, shown);
        QCOMPARE(port->BaudRate, br56000);
        QCOMPARE(port->DataBits, dbEight);
        QCOMPARE(port->StopBits, sbTwoStopBits);
        QCOMPARE(port->Parity.Bits, prOdd);
        QVERIFY(port->Connected());
        QCOMPARE(port->serialPort()->baudRate(), 56000);

        QCOMPARE(Form1->lVersion->text(), QStringLiteral("Устройство не подключено"));
        QCOMPARE(PendingCommand, ckVersion);
    }
};

RFLINK_TEST_MAIN(TestComSearchNoDevice)
#include "tst_comsearch_nodevice.moc"
