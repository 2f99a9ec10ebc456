// Step 3, the base's line mode: the lists against the port, the templates,
// and writing the mode to an emulated base over a real pseudo-terminal.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>

using emu::LineMode;
using emu::Parity;

// QTest::addColumn and QFETCH keep their values in a QVariant, so LineMode needs this before
// write_data() can use it as a column type. It has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(LineMode)

namespace {

// Reads the palette's Button role. A colour set through another role would leave this value as it
// was, and the colour checks below would miss it.
QColor colourOf(const QComboBox* list) { return list->palette().color(QPalette::Button); }

// The order is a convention of the whole file: 0 baud rate, 1 data bits, 2 stop bits, 3 parity.
// Index lists, colour lists and the "list" column of userChangesList_data() rely on it.
QList<QComboBox*> lists()
{
    return {Form1->cbBaudRate, Form1->cbByteSize, Form1->cbStopBits, Form1->cbParity};
}

// Gives the four selections in the order of lists(), so one QCOMPARE covers them all. 9600 7E2,
// for example, reads as {1, 0, 1, 2}.
QList<int> listIndexes()
{
    QList<int> out;
    for (QComboBox* l : lists())
        out << l->currentIndex();
    return out;
}

// A copy of the colours at this moment, which a test can hold and compare after its action.
QList<QColor> listColours()
{
    QList<QColor> out;
    for (QComboBox* l : lists())
        out << colourOf(l);
    return out;
}

// Sets the port component directly and does not touch the lists. They take up the new mode at the
// next showStep3(), so call this first.
void setPort(TBaudRate br, TDataBits db, TStopBits sb, TParityBits pr)
{
    TComPort* p = Form1->ComPort;
    p->BaudRate = br;
    p->DataBits = db;
    p->StopBits = sb;
    p->Parity.Bits = pr;
}

// Groups the port's four settings so that one comparison checks them together and a test cannot
// forget one.
struct PortMode {
    TBaudRate br;
    TDataBits db;
    TStopBits sb;
    TParityBits pr;
};
PortMode portMode()
{
    const TComPort* p = Form1->ComPort;
    return {p->BaudRate, p->DataBits, p->StopBits, p->Parity.Bits};
}
// QCOMPARE needs this operator. PortMode has no text conversion for the test log, so a failed
// comparison reports a difference without printing the values.
bool operator==(const PortMode& a, const PortMode& b)
{
    return a.br == b.br && a.db == b.db && a.sb == b.sb && a.pr == b.pr;
}

void showStep3()
{
    // If step 3 is already in front, another page is shown first, so that the following call
    // really enters the step again. showFollowsPort() depends on this for its second showing.
    if (Form1->PageControl1->currentIndex() == 2)
        Form1->ShowPage(0);
    Form1->ShowPage(2);
}

void clickTemplate(int item)
{
    // The ids 0 to 3 are 2.0, Zarit, BG-PDE and custom. An id the group does not know gives null,
    // and QVERIFY then fails before the click. It leaves only this helper, so the calling test
    // runs on.
    QAbstractButton* rb = Form1->RadioGroup1Items->button(item);
    QVERIFY(rb);
    QTest::mouseClick(rb, Qt::LeftButton);
}

// Held as QColor, because QCOMPARE wants both sides of the same type and Qt::white alone is an
// enum value.
const QColor white(Qt::white);
const QColor yellow(Qt::yellow);

} // namespace

// Each test row gets a newly started application from init() and loses it in cleanup(). Most tests
// set the port, show the step, act on lists or templates, and then compare lists, colours, port
// and the base's command log.
class TestStep3 : public QObject {
    Q_OBJECT
    AppFixture app;
    QColor ordinary; // the lists' colour before anything coloured them

private slots:
    void init()
    {
        app.start();
        ordinary = colourOf(Form1->cbByteSize);
        // The colour checks tell three states apart: untouched, white and yellow. If the style's
        // own button colour were one of the two, they would prove nothing, so the test stops here.
        QVERIFY(ordinary != white && ordinary != yellow);
    }
    void cleanup() { app.stop(); }

    // Each row is shown after a first showing at 115200 8O2, so that a list
    // the port cannot select visibly keeps what that showing left.
    void showFollowsPort_data()
    {
        QTest::addColumn<int>("br");
        QTest::addColumn<int>("db");
        QTest::addColumn<int>("sb");
        QTest::addColumn<int>("pr");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("baudWhite");
        QTest::newRow("4800 7E2 is template 2.0")
            << int(br4800) << int(dbSeven) << int(sbTwoStopBits) << int(prEven)
            << QList<int>{0, 0, 1, 2} << 0 << true;
        QTest::newRow("19200 8N1 is template Zarit")
            << int(br19200) << int(dbEight) << int(sbOneStopBit) << int(prNone)
            << QList<int>{3, 1, 0, 0} << 1 << true;
        QTest::newRow("9600 7E2 is template BG-PDE")
            << int(br9600) << int(dbSeven) << int(sbTwoStopBits) << int(prEven)
            << QList<int>{1, 0, 1, 2} << 2 << true;
        QTest::newRow("38400 8O1 is custom") << int(br38400) << int(dbEight) << int(sbOneStopBit)
                                             << int(prOdd) << QList<int>{4, 1, 0, 1} << 3 << true;
        // The list has no entry for 56000 and stays at 6 from the first showing, while the other
        // three follow the port to 1, 0 and 0. Yellow marks that the list and the port differ.
        QTest::newRow("56000 keeps the baud list, yellow")
            << int(br56000) << int(dbEight) << int(sbOneStopBit) << int(prNone)
            << QList<int>{6, 1, 0, 0} << 3 << false;
        // None of these four values has a list entry, so the result equals the first showing, {6,
        // 0, 1, 1}. The radio group falls to 3, custom.
        QTest::newRow("no value held: all lists kept")
            << int(brCustom) << int(dbFive) << int(sbOne5StopBits) << int(prMark)
            << QList<int>{6, 0, 1, 1} << 3 << false;
    }
    void showFollowsPort()
    {
        QFETCH(int, br);
        QFETCH(int, db);
        QFETCH(int, sb);
        QFETCH(int, pr);
        QFETCH(QList<int>, indexes);
        QFETCH(int, item);
        QFETCH(bool, baudWhite);

        // This start differs from the expected indexes of the rows that follow the port. A list
        // that did not move is therefore told from one that was set.
        setPort(br115200, dbSeven, sbTwoStopBits, prOdd);
        showStep3();
        QCOMPARE(listIndexes(), QList<int>({6, 0, 1, 1}));

        setPort(TBaudRate(br), TDataBits(db), TStopBits(sb), TParityBits(pr));
        showStep3();
        QCOMPARE(listIndexes(), indexes);
        QCOMPARE(Form1->RadioGroupIndex(), item);
        QCOMPARE(colourOf(Form1->cbBaudRate), baudWhite ? white : yellow);
        // Showing colours the baud list only.
        QCOMPARE(colourOf(Form1->cbByteSize), ordinary);
        QCOMPARE(colourOf(Form1->cbStopBits), ordinary);
        QCOMPARE(colourOf(Form1->cbParity), ordinary);
    }

    // The user picks entries in one list, in order.
    void userChangesList_data()
    {
        QTest::addColumn<int>("br");
        QTest::addColumn<int>("db");
        QTest::addColumn<int>("sb");
        QTest::addColumn<int>("pr");
        QTest::addColumn<int>("list");
        QTest::addColumn<QList<int>>("picks");
        QTest::addColumn<bool>("white");
        QTest::addColumn<int>("item");
        QTest::addColumn<QList<int>>("indexes");
        // List 3 is parity and entry 1 is odd. The port has no parity, so the list turns yellow,
        // and 19200 8O1 fits no template, which gives item 3.
        QTest::newRow("odd parity on a port without parity")
            << int(br19200) << int(dbEight) << int(sbOneStopBit) << int(prNone) << 3
            << QList<int>{1} << false << 3 << QList<int>{3, 1, 0, 1};
        // Only the baud rate separates the two templates. The lists now read 9600 7E2, item 2,
        // while the port stays at 4800, so the baud list is yellow.
        QTest::newRow("9600 turns template 2.0 into BG-PDE")
            << int(br4800) << int(dbSeven) << int(sbTwoStopBits) << int(prEven) << 0
            << QList<int>{1} << false << 2 << QList<int>{1, 0, 1, 2};
        QTest::newRow("8 bits on a 7-bit port")
            << int(br9600) << int(dbSeven) << int(sbTwoStopBits) << int(prEven) << 1
            << QList<int>{1} << false << 3 << QList<int>{1, 1, 1, 2};
        // Entry 0 departs from the port and entry 1 returns to its two stop bits. The list ends
        // white, not in its ordinary colour, and the template is 2.0 again.
        QTest::newRow("stop bits away and back to the port's")
            << int(br4800) << int(dbSeven) << int(sbTwoStopBits) << int(prEven) << 2
            << QList<int>{0, 1} << true << 0 << QList<int>{0, 0, 1, 2};
        // The list has no entry for 1.5, so what it shows at first is left over. Picking 1 before
        // 0 makes the second pick a real change. The lists then look like Zarit, yet the list is
        // yellow because 1 is not 1.5.
        QTest::newRow("1 stop bit on a port at 1.5")
            << int(br19200) << int(dbEight) << int(sbOne5StopBits) << int(prNone) << 2
            << QList<int>{1, 0} << false << 1 << QList<int>{3, 1, 0, 0};
    }
    void userChangesList()
    {
        QFETCH(int, br);
        QFETCH(int, db);
        QFETCH(int, sb);
        QFETCH(int, pr);
        QFETCH(int, list);
        QFETCH(QList<int>, picks);
        QFETCH(bool, white);
        QFETCH(int, item);
        QFETCH(QList<int>, indexes);

        setPort(TBaudRate(br), TDataBits(db), TStopBits(sb), TParityBits(pr));
        showStep3();
        // Taken after the showing, which already coloured the baud list, so that the final check
        // sees only what the picks did.
        const QList<QColor> before = listColours();
        for (int index : picks) {
            PickListEntry(lists()[list], index);
            // A failed check inside PickListEntry() returns from that helper only. Without this
            // test the loop would go on picking after a failure.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(listIndexes(), indexes);
        QCOMPARE(Form1->RadioGroupIndex(), item);
        QList<QColor> expected = before;
        // Only the picked list may change colour. The local bool "white" hides the constant of the
        // same name, hence the "::".
        expected[list] = white ? ::white : yellow;
        QCOMPARE(listColours(), expected);
    }

    // Before the click the baud list is white and the parity list yellow;
    // every template would turn one of them round if it recoloured.
    void templateSetsListsOnly_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QList<int>>("indexes");
        QTest::newRow("2.0") << 0 << QList<int>{0, 0, 1, 2};
        QTest::newRow("Zarit") << 1 << QList<int>{3, 1, 0, 0};
        QTest::newRow("BG-PDE") << 2 << QList<int>{1, 0, 1, 2};
        QTest::newRow("custom changes nothing") << 3 << QList<int>{0, 0, 1, 0};
    }
    void templateSetsListsOnly()
    {
        QFETCH(int, item);
        QFETCH(QList<int>, indexes);

        setPort(br4800, dbSeven, sbTwoStopBits, prEven);
        showStep3();
        // Parity "none" against the port's even gives 4800 7N2, which is no template, and turns
        // the parity list yellow. Both colours are now present before the click.
        PickListEntry(Form1->cbParity, 0);
        QCOMPARE(Form1->RadioGroupIndex(), 3);
        const QList<QColor> before = listColours();
        QCOMPARE(before, QList<QColor>({white, ordinary, ordinary, yellow}));

        // The pick above has already selected custom, and clicking a radio button that is checked
        // changes nothing. Going through template 2.0 makes the click on 3 a real one, and it
        // leaves the lists at 2.0's {0, 0, 1, 2}.
        if (item == 3)
            clickTemplate(0); // so that item 3 is a change of selection
        clickTemplate(item);
        QCOMPARE(Form1->RadioGroupIndex(), item);
        if (item != 3)
            QCOMPARE(listIndexes(), indexes);
        else
            QCOMPARE(listIndexes(), QList<int>({0, 0, 1, 2}));
        // Template 2.0 puts the parity list back to the port's even, and the list must still be
        // yellow: a template moves the entries and leaves the colours alone.
        QCOMPARE(listColours(), before);
    }

    // From a base and a port at 57600 8N1 (no template) to each template and
    // to a mode with odd parity chosen by hand.
    void write_data()
    {
        // An item of -1 means that no template is clicked and "picks" sets the lists instead.
        // "port" holds the expected settings as baud, data bits, stop bits, parity, the order in
        // which write() reads them back.
        QTest::addColumn<int>("item");
        QTest::addColumn<QList<int>>("picks");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LineMode>("mode");
        QTest::addColumn<QList<int>>("port");
        QTest::newRow("2.0") << 0 << QList<int>() << QByteArray("SET_COMM_PAR 4800 007 EVEN 002")
                             << LineMode{4800, 7, Parity::Even, 2}
                             << QList<int>{br4800, dbSeven, sbTwoStopBits, prEven};
        // This command ends in a blank and the other rows' commands do not. The text is compared
        // byte for byte, so the blank has to stay.
        QTest::newRow("Zarit") << 1 << QList<int>()
                               << QByteArray("SET_COMM_PAR 19200 008 NONE 001 ")
                               << LineMode{19200, 8, Parity::None, 1}
                               << QList<int>{br19200, dbEight, sbOneStopBit, prNone};
        QTest::newRow("BG-PDE") << 2 << QList<int>() << QByteArray("SET_COMM_PAR 9600 007 EVEN 002")
                                << LineMode{9600, 7, Parity::Even, 2}
                                << QList<int>{br9600, dbSeven, sbTwoStopBits, prEven};
        // One pick per list, in the order of lists(): 4 is 38400, then 1 is 8 bits, 1 is two stop
        // bits and 1 is odd parity.
        QTest::newRow("odd parity by hand")
            << -1 << QList<int>{4, 1, 1, 1} << QByteArray("SET_COMM_PAR 38400 008 ODD 002")
            << LineMode{38400, 8, Parity::Odd, 2}
            << QList<int>{br38400, dbEight, sbTwoStopBits, prOdd};
    }
    void write()
    {
        QFETCH(int, item);
        QFETCH(QList<int>, picks);
        QFETCH(QByteArray, line);
        QFETCH(LineMode, mode);
        QFETCH(QList<int>, port);

        // Base and port must start at the same mode, or the base could not read the command that
        // is to change it. 57600 is in none of the templates, so each row is a real change.
        app.emulator->setMode({57600, 8, Parity::None, 1});
        setPort(br57600, dbEight, sbOneStopBit, prNone);
        app.openPort();
        showStep3();
        if (item >= 0)
            clickTemplate(item);
        for (int i = 0; i < picks.size(); ++i)
            PickListEntry(lists()[i], picks[i]);
        // Taken after the picks and before the write. The closing comparison shows that a
        // successful write does not recolour the lists, though the port now agrees with them.
        const QList<QColor> colours = listColours();

        // Created before the click, because the box comes up while the click is still being
        // handled.
        BoxWatcher boxes;
        app.emulator->clearCommandLog();
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);

        QCOMPARE(boxes.texts(), QStringList{"Настройки приняты"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        const QList<emu::SeenCommand> log = app.emulator->commandLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].text, line);
        QVERIFY(log[0].matched);
        // The request itself must travel at the old speed. The port may change over only after the
        // base has confirmed.
        QCOMPARE(log[0].baud, 57600);
        // PING already goes out at the new mode, and the base answers it there.
        QCOMPARE(log[1].text, QByteArray("PING"));
        QVERIFY(log[1].matched);
        QCOMPARE(log[1].baud, mode.baud);
        QCOMPARE(log[1].twoStopBits, mode.stopBits == 2);
        QCOMPARE(log[1].oddParity, mode.parity == Parity::Odd);
        QCOMPARE(app.emulator->mode(), mode);

        QVERIFY(Form1->ComPort->Connected());
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(portMode(), (PortMode{TBaudRate(port[0]), TDataBits(port[1]), TStopBits(port[2]),
                                       TParityBits(port[3])}));
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(listColours(), colours);
    }

    void confirmedButNoPong()
    {
        // Only PING goes unanswered; the base still confirms the mode change. That parts this case
        // from a write without confirmation.
        app.emulator->setScriptedReply("PING", "");
        app.openPort();
        showStep3();
        clickTemplate(1);
        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);

        QCOMPARE(boxes.texts(),
                 QStringList{"Режим работы установлен успешно, но ответ от устройства не получен"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
        QVERIFY(Form1->ComPort->Connected());
        // Once confirmed, the new mode stays in the port even without an answer to PING, since the
        // base has changed over too. Going back to 4800 would lose contact with it.
        QCOMPARE(portMode(), (PortMode{br19200, dbEight, sbOneStopBit, prNone}));
        QCOMPARE(app.emulator->mode(), (LineMode{19200, 8, Parity::None, 1}));
        const QList<emu::SeenCommand> log = app.emulator->commandLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].text, QByteArray("PING"));
        QCOMPARE(log[1].baud, 19200);
        QCOMPARE(PendingCommand, ckNone);
    }

    // The base at 4800 7E2, the user asks for 19200 8N1; nothing changes the
    // port's mode.
    void writeRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::newRow("port closed") << "closed"
                                     << "COM-порт закрыт"
                                     << "information" << QList<QByteArray>();
        QTest::newRow("another command in progress") << "busy"
                                                     << "Выполняется обработка предыдущей команды"
                                                     << "information" << QList<QByteArray>();
        QTest::newRow("no confirmation")
            << "silent"
            << "Операция завершена по тайм-ауту"
            << "warning" << QList<QByteArray>{"SET_COMM_PAR 19200 008 NONE 001 "};
    }
    void writeRefused()
    {
        QFETCH(QString, situation);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QList<QByteArray>, wire);

        // The busy and silent cases need an open port, or the write would stop at the closed-port
        // message before reaching theirs.
        if (situation != QLatin1String("closed"))
            app.openPort();
        if (situation == QLatin1String("silent"))
            app.emulator->setSilent(true);
        showStep3();
        clickTemplate(1);
        // Set after the page is shown, so that only the click meets it. The check at the end
        // expects the same value: a refused write must not clear a command that belongs to someone
        // else.
        if (situation == QLatin1String("busy"))
            PendingCommand = ckNetSearch;

        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{text});
        QCOMPARE(boxes.boxes[0].icon, icon);
        // Gives a command sent by mistake time to cross the pseudo-terminal and reach the log.
        // Otherwise the empty lists of the first two rows could pass too early.
        QTest::qWait(50);
        QList<QByteArray> seen;
        for (const emu::SeenCommand& c : app.emulator->commandLog())
            seen << c.text;
        QCOMPARE(seen, wire);
        QCOMPARE(portMode(), (PortMode{br4800, dbSeven, sbTwoStopBits, prEven}));
        QCOMPARE(Form1->ComPort->Connected(), situation != QLatin1String("closed"));
        QCOMPARE(PendingCommand, situation == QLatin1String("busy") ? ckNetSearch : ckNone);
    }

    // Shutdown ends the wait for the confirmation early; the port must not
    // take, and have stored, a mode the base never accepted.
    void shutdownDuringWrite()
    {
        // Without an answer the write is still waiting when the timer fires after 200 ms.
        app.emulator->setSilent(true);
        app.openPort();
        showStep3();
        clickTemplate(1);
        BoxWatcher boxes;
        // The click does not return before the write ends, so the flag has to be set from a timer
        // that runs inside that wait.
        QTimer::singleShot(200, [] { SetApplicationTerminated(true); });
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        // The flag does not belong to this test's form. It is cleared at once so that the
        // following tests do not run as if the program were closing.
        SetApplicationTerminated(false);

        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(portMode(), (PortMode{br4800, dbSeven, sbTwoStopBits, prEven}));
        QVERIFY(Form1->ComPort->Connected());
        // The one command is the mode change. A PING would mean that the write had gone on as if
        // confirmed.
        QCOMPARE(app.emulator->commandLog().size(), 1);
    }

    // The base goes away during the write: the port-failure recovery runs
    // once, and the write goes no further.
    void deviceGone_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while waiting for the confirmation") << "confirmation";
        QTest::newRow("right after confirming") << "confirmed";
        QTest::newRow("during the PING check") << "ping";
    }
    void deviceGone()
    {
        QFETCH(QString, when);
        const bool afterConfirming = when != "confirmation";

        app.openPort();
        showStep3();
        clickTemplate(1);
        emu::PtyEmulator* emulator = app.emulator.get();
        // Context object for the connections below. They end with it when the test returns, so
        // none of the lambdas can run afterwards.
        QObject listening;
        // Unplugged on the UI thread once the base has heard this command.
        auto unplugOn = [&](const QByteArray& command) {
            // The queued connection runs the lambda later from the event loop, not inside the
            // emulator's own signal. "command" is captured by value because the lambda outlives
            // the call to unplugOn().
            connect(
                emulator, &emu::PtyEmulator::commandReceived, &listening,
                [emulator, command](const emu::SeenCommand& c) {
                    if (c.text.startsWith(command) && emulator->isRunning())
                        emulator->unplug();
                },
                Qt::QueuedConnection);
        };
        if (when == "confirmed") {
            // Runs after the receiver, on the same arrival: the confirmation
            // has been handled, the port is not yet reopened.
            connect(Form1->ComPort->serialPort(), &QSerialPort::readyRead, &listening, [emulator] {
                // readyRead can come more than once while the reply arrives in pieces. ckNone
                // shows that the confirmation is complete, and isRunning() prevents a second
                // unplug.
                if (PendingCommand == ckNone && emulator->isRunning())
                    emulator->unplug();
            });
        } else if (when == "confirmation") {
            emulator->setSilent(true);
            unplugOn("SET_COMM_PAR");
        } else {
            emulator->setScriptedReply("PING", "");
            unplugOn("PING");
        }
        BoxWatcher boxes;
        QTest::mouseClick(Form1->bbWrite, Qt::LeftButton);
        // Leaves time for a second error box to appear, so that the count of one means something.
        QTest::qWait(100);

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QVERIFY(
            boxes.boxes[0].text.startsWith(QStringLiteral("Ошибка обращения к COM-порту.\r\n")));
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QCOMPARE(PendingCommand, ckNone);
        // Checked only when no confirmation came, where the old mode must still stand. In the
        // other two rows the base had already accepted the new one.
        if (!afterConfirming)
            QCOMPARE(portMode(), (PortMode{br4800, dbSeven, sbTwoStopBits, prEven}));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
RFLINK_TEST_MAIN(TestStep3)
#include "tst_step3.moc"
