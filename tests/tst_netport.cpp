// Serial ports over the network: the address forms, the line set on the
// server over RFC 2217 and confirmed by its answers, raw TCP, the failures
// a user meets, and the wizard's steps through Debian's ser2net serving the
// emulated base on 127.0.0.1.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "Rfc2217Peer.h"
#include "Ser2Net.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/CPort.h"
#include "platform/TComComboBox.h"
#include "platform/uNetPort.h"
#include "port/uComSearch.h"
#include "port/uComSettings.h"
#include "steps/uDeviceTable.h"
#include "windows/uTerm.h"

#include <QButtonGroup>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace Rfc2217;

namespace {

const QString kBanner = QStringLiteral(" Устройство: Zarit-540-03 v2.1");

// The message an open failure raises, with what the test looks for in it.
QString openFailure(TComPort& port)
{
    try {
        port.Open();
    } catch (const EComPort& e) {
        return e.Message();
    }
    return QString();
}

uchar byteOf(const TEvent& e) { return e.value.isEmpty() ? 0 : uchar(e.value[0]); }

} // namespace

class TestNetPort : public QObject {
    Q_OBJECT
    AppFixture app;
    std::unique_ptr<Ser2Net> server;

    void clickOpen() { QTest::mouseClick(Form1->bbOpen, Qt::LeftButton); }
    // The wizard on the emulated base, reached through ser2net.
    void startServed(bool rfc2217 = true)
    {
        app.start();
        server = std::make_unique<Ser2Net>();
        QVERIFY2(server->start(app.emulator->slavePath(), rfc2217),
                 qPrintable(server->errorString()));
        Form1->SelectPort(server->url());
        Form1->ShowPage(1);
    }

private slots:
    void cleanup()
    {
        app.stop();
        server.reset();
        TNetPort::SetWaits(5000, 3000);
    }

    void addressForms_data();
    void addressForms();

    void openSetsTheLineOnTheServer();
    void dataWithIacBothWays();
    void rawTcpSpeaksNoTelnet();
    void openFailures_data();
    void openFailures();
    void connectingCanBeCancelled();

    void identifyThroughSer2Net();
    void searchSetsEachTryOnTheServer();
    void step3MovesTheServersLine();
    void networkPollingAndTerminalThenServerKilled();
    void rawTcpLeavesTheLineToTheServer();
    void networkEntryAsksForTheAddress();
};

void TestNetPort::addressForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");   // empty: refused
    QTest::addColumn<QString>("error"); // part of the refusal's text
    QTest::newRow("rfc2217 host") << "rfc2217://cabinet-7.local:4001"
                                  << "rfc2217://cabinet-7.local:4001"
                                  << "";
    QTest::newRow("scheme case ignored") << "SOCKET://10.0.0.5:23"
                                         << "socket://10.0.0.5:23"
                                         << "";
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:2217"
                                      << "rfc2217://[::1]:2217"
                                      << "";
    QTest::newRow("IPv6 without brackets") << "rfc2217://::1:2217"
                                           << ""
                                           << "в скобках";
    QTest::newRow("brackets around no IPv6") << "socket://[host]:1"
                                             << ""
                                             << "не IPv6";
    QTest::newRow("no port") << "rfc2217://host"
                             << ""
                             << "номер порта";
    QTest::newRow("port 0") << "rfc2217://host:0"
                            << ""
                            << "от 1 до 65535";
    QTest::newRow("port too large") << "rfc2217://host:65536"
                                    << ""
                                    << "от 1 до 65535";
    QTest::newRow("port not a number") << "rfc2217://host:ab"
                                       << ""
                                       << "от 1 до 65535";
    QTest::newRow("no host") << "socket://:4000"
                             << ""
                             << "не указан узел";
    QTest::newRow("space in host") << "socket://my host:4000"
                                   << ""
                                   << "недопустимые знаки";
    QTest::newRow("path after port") << "rfc2217://host:4000/x"
                                     << ""
                                     << "от 1 до 65535";
    QTest::newRow("other scheme") << "telnet://host:23"
                                  << ""
                                  << "rfc2217://";
}

void TestNetPort::addressForms()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QString, error);
    QString why;
    const auto a = ParseNetAddress(name, &why);
    QCOMPARE(a.has_value(), !url.isEmpty());
    if (a)
        QCOMPARE(a->Url(), url);
    else
        QVERIFY2(why.contains(error), qPrintable(why));
}

// The settings go to the server on open, each confirmed by its answer;
// the server's silence on DTR and RTS is no failure.
void TestNetPort::openSetsTheLineOnTheServer()
{
    Rfc2217Peer peer;
    TComPort port;
    port.Port = peer.url();
    port.BaudRate = br19200;
    port.DataBits = dbEight;
    port.Parity.Bits = prOdd;
    port.StopBits = sbTwoStopBits;
    port.FlowControl.ControlDTR = dtrEnable;
    port.FlowControl.ControlRTS = rtsDisable;
    port.Open();
    QVERIFY(port.Connected());
    QVERIFY(!port.LineFixed());
    QCOMPARE(port.serialPort(), nullptr);

    QMap<int, QList<uchar>> asked;
    for (const TEvent& e : peer.requests)
        asked[e.command] << (e.command == kSetBaudRate ? 0 : byteOf(e));
    QCOMPARE(peer.requests.first().value, QByteArray("\x00\x00\x4B\x00", 4));
    QCOMPARE(asked[kSetDataSize], QList<uchar>{8});
    QCOMPARE(asked[kSetParity], QList<uchar>{kParityOdd});
    QCOMPARE(asked[kSetStopSize], QList<uchar>{kStopTwo});
    QCOMPARE(asked[kSetControl], (QList<uchar>{kControlNoFlow, kControlDtrOn, kControlRtsOff}));

    // The command cycle's buffer clearing purges the server's buffers too.
    port.ClearBuffer(true, true);
    QVERIFY(AppFixture::waitFor([&] { return peer.requests.last().command == kPurgeData; }));
    QCOMPARE(byteOf(peer.requests.last()), kPurgeBoth);
}

void TestNetPort::dataWithIacBothWays()
{
    Rfc2217Peer peer;
    TComPort port;
    port.Port = peer.url();
    QByteArray received;
    port.OnRxChar = [&](int count) {
        QByteArray part;
        port.ReadStr(part, count);
        received += part;
    };
    port.Open();
    const QByteArray text("a\xFF"
                          "b\xFF",
                          4);
    QCOMPARE(port.WriteStr(text), 4);
    QVERIFY(AppFixture::waitFor([&] { return peer.data.size() >= 4; }));
    QCOMPARE(peer.data, text);
    QVERIFY(peer.wire.endsWith(QByteArray("a\xFF\xFF"
                                          "b\xFF\xFF",
                                          6)));

    // 0xFF 0xFF is one data byte; cut between its halves it is still one.
    peer.sendWire(QByteArray("x\xFF", 2));
    QVERIFY(AppFixture::waitFor([&] { return received == "x"; }));
    peer.sendWire(QByteArray("\xFFy", 2));
    QVERIFY(AppFixture::waitFor([&] { return received.size() == 3; }));
    QCOMPARE(received, QByteArray("x\xFFy", 3));
}

// socket:// is a plain byte stream: nothing negotiated, nothing escaped,
// and the line is the server's.
void TestNetPort::rawTcpSpeaksNoTelnet()
{
    Rfc2217Peer peer(Rfc2217Peer::Silent);
    TComPort port;
    port.Port = peer.url(QStringLiteral("socket"));
    port.Open();
    QVERIFY(port.LineFixed());
    port.ClearBuffer(true, true);
    QCOMPARE(port.WriteStr(QByteArray("PING\xFF", 5)), 5);
    QVERIFY(AppFixture::waitFor([&] { return peer.wire.size() >= 5; }));
    QCOMPARE(peer.wire, QByteArray("PING\xFF", 5));
}

void TestNetPort::openFailures_data()
{
    QTest::addColumn<int>("mode"); // -1: nobody listens
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("connection refused") << -1 << 111 << "сервер отказал в соединении";
    QTest::newRow("option refused") << int(Rfc2217Peer::Refuses) << 71
                                    << "сервер отказался управлять линией по RFC 2217. Включите "
                                       "RFC 2217 на сервере или выберите адрес socket://";
    QTest::newRow("no Telnet at all") << int(Rfc2217Peer::Silent) << 71
                                      << "сервер не отвечает по протоколу RFC 2217. Если это "
                                         "простой TCP-порт, выберите адрес socket://";
    QTest::newRow("another rate in force")
        << int(Rfc2217Peer::OtherValues) << 22 << "сервер установил скорость 9600 бод вместо 19200";
}

void TestNetPort::openFailures()
{
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(QString, says);
    // A silent server is waited for as long as the program waits; the test
    // needs no three seconds of it.
    TNetPort::SetWaits(5000, 200);
    std::unique_ptr<Rfc2217Peer> peer =
        std::make_unique<Rfc2217Peer>(mode < 0 ? Rfc2217Peer::Agrees : Rfc2217Peer::Mode(mode));
    const QString url = peer->url();
    if (mode < 0)
        peer.reset();
    TComPort port;
    port.Port = url;
    port.BaudRate = br19200;
    const QString message = openFailure(port);
    QVERIFY2(
        message.startsWith(QStringLiteral("Не могу открыть COM порт (win error code: %1)\r\n%2: ")
                               .arg(code)
                               .arg(url)),
        qPrintable(message));
    QVERIFY2(message.contains(says), qPrintable(message));
    QVERIFY(!port.Connected());
}

void TestNetPort::connectingCanBeCancelled()
{
    Rfc2217Peer peer(Rfc2217Peer::Silent);
    TComPort port;
    port.Port = peer.url();
    QList<bool> states;
    connect(&port, &TComPort::Connecting, this, [&](bool on, const QString& address) {
        states << on;
        QCOMPARE(address, peer.url());
        if (on)
            QTimer::singleShot(0, &port, [&port] { port.CancelOpen(); });
    });
    const QString message = openFailure(port);
    QVERIFY2(message.endsWith(QStringLiteral(": подключение отменено.")), qPrintable(message));
    QCOMPARE(states, (QList<bool>{true, false}));
    QVERIFY(!port.Connected());
}

void TestNetPort::identifyThroughSer2Net()
{
    startServed();
    BoxWatcher boxes;
    clickOpen();
    QVERIFY2(boxes.boxes.isEmpty(),
             qPrintable(MessageTexts(boxes).join('|').replace("\r\n", " / ")));
    QCOMPARE(Form1->lVersion->text(), kBanner);
    QVERIFY(Form1->ComPort->Connected());
    // The stored line (4800 7E2) reached the pseudo-terminal through the server.
    const QList<emu::SeenCommand> log = app.emulator->commandLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].text, QByteArray("GETVER"));
    QCOMPARE(log[0].baud, 4800);
    QVERIFY(log[0].twoStopBits);
}

// The base at 19200 7E1, the port stored at 4800 7E2: every try of the
// auto-search sets its line on the server, and the fourth finds it.
void TestNetPort::searchSetsEachTryOnTheServer()
{
    app.start();
    app.emulator->setMode({19200, 7, emu::Parity::Even, 1});
    server = std::make_unique<Ser2Net>();
    QVERIFY2(server->start(app.emulator->slavePath()), qPrintable(server->errorString()));
    Form1->SelectPort(server->url());
    Form1->ShowPage(1);
    BoxWatcher boxes;
    boxes.plan([&](QWidget*) {
        QTest::mouseClick(fComSearch->BitBtn1, Qt::LeftButton);
        QTest::mouseClick(fComSearch->BitBtn2, Qt::LeftButton);
    });
    clickOpen();
    QCOMPARE(MessageTexts(boxes), QStringList{"Корректные настройки COM-порта найдены"});
    QList<int> bauds;
    for (const emu::SeenCommand& c : app.emulator->commandLog())
        bauds << c.baud;
    QCOMPARE(bauds, (QList<int>{4800, 4800, 9600, 14400, 19200, 19200}));
    QCOMPARE(Form1->ComPort->BaudRate, br19200);
    QCOMPARE(Form1->lVersion->text(), kBanner);
}

// The base confirms the new mode at the old one, then the server's line
// follows it: PING reaches the base at 19200 through ser2net.
void TestNetPort::step3MovesTheServersLine()
{
    startServed();
    app.emulator->setMode({57600, 8, emu::Parity::None, 1});
    TComPort* port = Form1->ComPort;
    port->BaudRate = br57600;
    port->DataBits = dbEight;
    port->StopBits = sbOneStopBit;
    port->Parity.Bits = prNone;
    app.openPort();
    Form1->ShowPage(2);
    QTest::mouseClick(Form1->RadioGroup1Items->button(1), Qt::LeftButton); // 19200 8N1
    BoxWatcher boxes;
    app.emulator->clearCommandLog();
    QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{"Настройки приняты"});
    const QList<emu::SeenCommand> log = app.emulator->commandLog();
    QCOMPARE(log.size(), 2);
    QVERIFY(log[0].text.startsWith("SET_COMM_PAR 19200"));
    QCOMPARE(log[0].baud, 57600);
    QCOMPARE(log[1].text, QByteArray("PING"));
    QCOMPARE(log[1].baud, 19200);
    QVERIFY(log[1].matched);
    QCOMPARE(port->BaudRate, br19200);
    fComSettings->FillFromPort(*port);
    QVERIFY(fComSettings->lLineFixed->isHidden());
}

// Step 4 over the server: the test fills the table, polling runs, the
// terminal names the address; then the server dies while polling, which
// is an unplug: one box naming the address, back on step 2.
void TestNetPort::networkPollingAndTerminalThenServerKilled()
{
    startServed();
    app.emulator->setSubscribers(emu::DeviceModel::sampleSubscribers(2));
    app.emulator->setMapped(true);
    app.openPort();
    Form1->ShowPage(3);
    QCOMPARE(Form1->ListView1->rowCount(), 3);

    Form1->N3Click();
    QVERIFY(QTest::qWaitForWindowExposed(fTerm));
    QVERIFY(AppFixture::waitFor([&] { return fTerm->lStatus->text().startsWith(server->url()); }));
    QVERIFY2(fTerm->lStatus->text().endsWith("открыт"), qPrintable(fTerm->lStatus->text()));
    fTerm->close();

    BoxWatcher boxes;
    QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }));
    QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
    QVERIFY(AppFixture::waitFor(
        [&] {
            int polls = 0;
            for (const emu::SeenCommand& c : app.emulator->commandLog())
                polls += c.text.startsWith("SEND RSSI");
            return polls >= 2;
        },
        8000));
    server->kill();
    QVERIFY(boxes.waitForBoxes(1, 8000));
    QTest::qWait(500);
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes[0].text;
    QVERIFY2(text.startsWith("Ошибка обращения к COM-порту.\r\n"), qPrintable(text));
    QVERIFY2(text.contains(server->url() + ": связь с сервером потеряна"), qPrintable(text));
    QCOMPARE(Form1->PageControl1->currentIndex(), 1);
    QVERIFY(!Form1->ComPort->Connected());
}

// socket://: the data goes through at the line the server's configuration
// sets (9600 8N1 here); the auto-search and a step-3 mode change say that
// they cannot move it, and send nothing.
void TestNetPort::rawTcpLeavesTheLineToTheServer()
{
    startServed(false);
    app.emulator->setMode({9600, 8, emu::Parity::None, 1});
    BoxWatcher boxes;
    clickOpen();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(MessageTexts(boxes).join('|')));
    QCOMPARE(Form1->lVersion->text(), kBanner);
    QCOMPARE(app.emulator->commandLog().size(), 1);
    QVERIFY(app.emulator->commandLog()[0].matched);

    Form1->ShowPage(2);
    QTest::mouseClick(Form1->RadioGroup1Items->button(1), Qt::LeftButton); // 19200 8N1
    app.emulator->clearCommandLog();
    QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
    QVERIFY2(
        boxes.boxes[0].text.startsWith(
            QStringLiteral("Параметры линии сетевого порта %1 задаёт сервер").arg(server->url())),
        qPrintable(boxes.boxes[0].text));
    QVERIFY(app.emulator->commandLog().isEmpty());
    QCOMPARE(app.emulator->mode().baud, 9600);
    // The port settings dialog says whose the line is.
    fComSettings->FillFromPort(*Form1->ComPort);
    QVERIFY(!fComSettings->lLineFixed->isHidden());

    // The auto-search: the dialog's search button is refused the same way.
    Form1->ShowPage(1);
    clickOpen(); // closed
    app.emulator->setSilent(true);
    boxes.plan([&](QWidget*) {
        QTest::mouseClick(fComSearch->BitBtn1, Qt::LeftButton);
        QTest::mouseClick(fComSearch->BitBtn2, Qt::LeftButton);
    });
    clickOpen();
    QCOMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes[2].icon, QStringLiteral("warning"));
    QVERIFY2(boxes.boxes[2].text.contains("Автоматический поиск параметров линии невозможен"),
             qPrintable(boxes.boxes[2].text));
    QStringList sent;
    for (const emu::SeenCommand& c : app.emulator->commandLog())
        sent << QString::fromLatin1(c.text);
    QCOMPARE(sent, QStringList{"GETVER"});
}

// "Сетевой порт…": a wrong address is refused with the reason and asked
// again; a right one is listed, selected, becomes the port's name and is
// offered first the next time.
void TestNetPort::networkEntryAsksForTheAddress()
{
    app.start();
    Form1->ShowPage(1);
    TComComboBox* list = Form1->ComComboBox1;
    const QString before = list->currentText();
    QCOMPARE(list->itemText(list->count() - 1), TComComboBox::NetworkEntryText());

    BoxWatcher boxes;
    auto answer = [](const QString& text) {
        return [text](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            QVERIFY(dialog);
            dialog->setTextValue(text);
            dialog->accept();
        };
    };
    boxes.plan(answer(QStringLiteral("rfc2217://cabinet:99999")));
    boxes.plan([](QWidget* box) { BoxWatcher::clickButton(box, "OK"); });
    boxes.plan(answer(QStringLiteral("  RFC2217://[::1]:4001 ")));
    list->setFocus();
    // The keyboard alone: End picks the last entry, as a user does.
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes[0].objectName, QStringLiteral("NetworkPortDialog"));
    QCOMPARE(boxes.boxes[1].icon, QStringLiteral("error"));
    QVERIFY2(boxes.boxes[1].text.contains("номер порта от 1 до 65535"),
             qPrintable(boxes.boxes[1].text));
    QCOMPARE(list->currentText(), QStringLiteral("rfc2217://[::1]:4001"));
    QCOMPARE(Form1->ComPort->Port, QStringLiteral("rfc2217://[::1]:4001"));
    QCOMPARE(RecentNetworkAddresses().value(0), QStringLiteral("rfc2217://[::1]:4001"));

    // Cancelled: the selection stays where it was.
    boxes.plan([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(boxes.boxes.size(), 4);
    QCOMPARE(list->currentText(), QStringLiteral("rfc2217://[::1]:4001"));
    QVERIFY(before != list->currentText());

    // A refreshed list keeps the address; a stored name is selected.
    list->RefreshPorts();
    Form1->ComPort->Port = QStringLiteral("socket://10.1.2.3:4000");
    list->SelectPortName();
    QCOMPARE(list->currentText(), QStringLiteral("socket://10.1.2.3:4000"));
    QVERIFY(list->findText(QStringLiteral("rfc2217://[::1]:4001")) >= 0);
}

RFLINK_TEST_MAIN(TestNetPort)
#include "tst_netport.moc"
