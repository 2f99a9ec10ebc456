// The device model on its own: parsing, state changes and the rules behind
// the replies. The reply bytes themselves are checked through a real
// pseudo-terminal in tst_emulator.cpp.

#include "emulator/DeviceModel.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using namespace emu;

// Feeds command bytes straight to a DeviceModel, with no port involved, and checks what it would
// send and how its state changes. The central path has two steps: respond() describes the reply
// lines, delay and mode switch, and apply() then puts those effects into force. answer() is the
// shortcut where only the lines matter. Every test builds its own model, so none depends on the
// order of the others. LineMode is registered as a metatype because the data tables carry it in a
// column.
Q_DECLARE_METATYPE(emu::LineMode)

namespace {

// The values are passed on by position. Baud, data bits and stop bits are all int, so swapping two
// of them would still compile.
LineMode mode(int baud, int dataBits, Parity parity, int stopBits)
{
    return {baud, dataBits, parity, stopBits};
}

// Sets the mapped state directly, sparing tests that need a network the RECONF and apply() steps.
DeviceModel mappedModel()
{
    DeviceModel m;
    m.setMapped(true);
    return m;
}

} // namespace

// QtTest runs the private slots as tests, except that a slot ending in _data only fills the rows
// for its namesake. A test declared outside this section would not run.
class TestEmulatorModel : public QObject {
    Q_OBJECT
private slots:
    void setCommPar_data();
    void setCommPar();
    void modeSwitchesOnlyOnceTheReplyIsOut();
    void searchMapsTheNetworkAfterItsDelay();
    void signalIndex_data();
    void signalIndex();
    void driftStaysNearTheLevel();
    void subscribersAreFittedToTheLayout();
    void arbitraryBytesGiveOnlyWellFormedLines();
};

void TestEmulatorModel::setCommPar_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<LineMode>("asked");

    // The blank belongs to the stop-bit field: "001" must be followed by one, "002" must not. The
    // rejected rows below try both mistakes.
    QTest::newRow("one stop bit keeps its blank") << QByteArray("SET_COMM_PAR 19200 008 NONE 001 ")
                                                  << true << mode(19200, 8, Parity::None, 1);
    QTest::newRow("two stop bits")
        << QByteArray("SET_COMM_PAR 4800 007 EVEN 002") << true << mode(4800, 7, Parity::Even, 2);
    QTest::newRow("odd, fastest") << QByteArray("SET_COMM_PAR 115200 008 ODD 002") << true
                                  << mode(115200, 8, Parity::Odd, 2);
    QTest::newRow("14400") << QByteArray("SET_COMM_PAR 14400 007 ODD 001 ") << true
                           << mode(14400, 7, Parity::Odd, 1);
    // The line ending has to come off without the blank before it. Trimming all white space would
    // turn this row into the rejected "one stop bit without blank".
    QTest::newRow("CR LF after it") << QByteArray("SET_COMM_PAR 9600 008 NONE 001 \r\n") << true
                                    << mode(9600, 8, Parity::None, 1);

    // Only a filler for the rejected rows; the test returns before comparing it.
    const LineMode none;
    QTest::newRow("one stop bit without blank")
        << QByteArray("SET_COMM_PAR 19200 008 NONE 001") << false << none;
    QTest::newRow("blank after two stop bits")
        << QByteArray("SET_COMM_PAR 4800 007 EVEN 002 ") << false << none;
    QTest::newRow("four-digit data bits")
        << QByteArray("SET_COMM_PAR 4800 0007 EVEN 002") << false << none;
    QTest::newRow("six data bits") << QByteArray("SET_COMM_PAR 4800 006 EVEN 002") << false << none;
    QTest::newRow("parity in lower case")
        << QByteArray("SET_COMM_PAR 4800 007 even 002") << false << none;
    QTest::newRow("mark parity") << QByteArray("SET_COMM_PAR 4800 007 MARK 002") << false << none;
    QTest::newRow("rate not offered")
        << QByteArray("SET_COMM_PAR 56000 008 NONE 001 ") << false << none;
    // The rate takes no padding, unlike data bits and stop bits, which need exactly three digits.
    QTest::newRow("leading zero in rate")
        << QByteArray("SET_COMM_PAR 04800 007 EVEN 002") << false << none;
    QTest::newRow("double blank") << QByteArray("SET_COMM_PAR 4800  007 EVEN 002") << false << none;
    QTest::newRow("field missing") << QByteArray("SET_COMM_PAR 4800 007 002") << false << none;
    QTest::newRow("three stop bits")
        << QByteArray("SET_COMM_PAR 4800 007 EVEN 003") << false << none;
    QTest::newRow("command in lower case")
        << QByteArray("set_comm_par 4800 007 EVEN 002") << false << none;
    QTest::newRow("trailing text")
        << QByteArray("SET_COMM_PAR 4800 007 EVEN 002x") << false << none;
    QTest::newRow("nothing after the command") << QByteArray("SET_COMM_PAR ") << false << none;
}

void TestEmulatorModel::setCommPar()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, accepted);
    QFETCH(LineMode, asked);

    DeviceModel m;
    const Response r = m.respond(command);
    // A malformed command is met with silence: no error line, and nothing for apply() to carry
    // out.
    if (!accepted) {
        QVERIFY(r.lines.isEmpty());
        QVERIFY(!r.hasEffects());
        return;
    }
    QCOMPARE(r.lines, QList<QByteArray>{"SET_COMM_PAR_OK\r\n"});
    QVERIFY(r.switchTo.has_value());
    QCOMPARE(*r.switchTo, asked);
}

void TestEmulatorModel::modeSwitchesOnlyOnceTheReplyIsOut()
{
    DeviceModel m;
    // The response is held back unapplied, so the checks that follow see the model between reply
    // and switch. PING shows the difference: 7 EVEN 2 before, 8 NONE 1 after.
    const Response r = m.respond("SET_COMM_PAR 19200 008 NONE 001 ");
    QCOMPARE(m.mode(), LineMode()); // the OK still leaves at the old mode
    QCOMPARE(m.answer("PING"), QList<QByteArray>{"PONG 7 EVEN 2\r\n"});

    m.apply(r);
    QCOMPARE(m.mode(), mode(19200, 8, Parity::None, 1));
    QCOMPARE(m.answer("PING"), QList<QByteArray>{"PONG 8 NONE 1\r\n"});
}

void TestEmulatorModel::searchMapsTheNetworkAfterItsDelay()
{
    DeviceModel m;
    m.setSearchTimeMs(2500);
    QVERIFY(m.answer("GETMAP") == QList<QByteArray>{"END_GETMAP\r\n"});

    const Response r = m.respond("RECONF");
    // The delay is only reported; the model does not wait. Whoever sends the reply has to let the
    // time pass before calling apply().
    QCOMPARE(r.delayMs, 2500);
    QVERIFY(!m.mapped());
    QCOMPARE(r.lines.last(), QByteArray("End.\r\n"));

    m.apply(r);
    QVERIFY(m.mapped());
    // One line per subscriber plus the closing END_GETMAP, which is all an unmapped model sends.
    QCOMPARE(m.answer("GETMAP").size(), DeviceModel::MaxSubscribers + 1);
    QVERIFY(m.answer("STATE").contains("Mapped: 1\r\n"));
}

void TestEmulatorModel::signalIndex_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("first") << true << QByteArray("SEND RSSI 0")
                           << QByteArray("RSSI 00:1A:2B:3C:4D:01 -6\r\n");
    QTest::newRow("last") << true << QByteArray("SEND RSSI 3")
                          << QByteArray("RSSI 00:1A:2B:3C:4D:04 -31\r\n");
    QTest::newRow("past the last") << true << QByteArray("SEND RSSI 4") << QByteArray();
    // Plain number conversion would read "01" as 1 and answer for the second subscriber, so the
    // index text itself must be checked.
    QTest::newRow("leading zero") << true << QByteArray("SEND RSSI 01") << QByteArray();
    QTest::newRow("negative") << true << QByteArray("SEND RSSI -1") << QByteArray();
    QTest::newRow("no index") << true << QByteArray("SEND RSSI ") << QByteArray();
    QTest::newRow("blank after index") << true << QByteArray("SEND RSSI 1 ") << QByteArray();
    // Too big even for 64 bits. It must be refused, not wrapped round to an index that exists.
    QTest::newRow("huge index") << true << QByteArray("SEND RSSI 99999999999999999999")
                                << QByteArray();
    // Index 0 is answered in the first row, so here only the missing network can cause the
    // silence.
    QTest::newRow("no network") << false << QByteArray("SEND RSSI 0") << QByteArray();
}

void TestEmulatorModel::signalIndex()
{
    QFETCH(bool, mapped);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    DeviceModel m;
    m.setMapped(mapped);
    QCOMPARE(m.respond(command).bytes(), reply);
}

void TestEmulatorModel::driftStaysNearTheLevel()
{
    DeviceModel m = mappedModel();
    QList<Subscriber> subs = DeviceModel::sampleSubscribers(2);
    subs[0].level = -97; // near the floor: drift must not reach -100, which reads as "no link"
    subs[1].level = -50;
    m.setSubscribers(subs);

    QCOMPARE(m.answer("SEND RSSI 1"), m.answer("SEND RSSI 1")); // still while drift is off

    m.setDrift(true, 7);
    QSet<int> seen[2];
    for (int i = 0; i < 200; ++i) {
        for (int s = 0; s < 2; ++s) {
            // value(0) gives an empty array if there is no reply, so the failure shows up as a
            // failed conversion below, not as an out-of-range access.
            const QByteArray reply = m.answer("SEND RSSI " + QByteArray::number(s)).value(0);
            bool ok = false;
            // The level starts at offset 23: "RSSI " takes 5 characters, the address 17 and the
            // blank after it 1. trimmed() drops the CR LF.
            const int level = reply.mid(23).trimmed().toInt(&ok);
            QVERIFY2(ok, reply.constData());
            // For the level of -97 the band of 5 would reach -102, but the floor cuts it to -99
            // through -92. For -50 it is -55 through -45.
            QVERIFY2(qAbs(level - subs[s].level) <= 5 && level > -100 && level <= 0,
                     reply.constData());
            seen[s].insert(level);
        }
    }
    // Without this, a drift that never moved the level would pass the loop above.
    QVERIFY(seen[0].size() > 1);
    QVERIFY(seen[1].size() > 1);
}

void TestEmulatorModel::subscribersAreFittedToTheLayout()
{
    DeviceModel m = mappedModel();
    QList<Subscriber> subs = DeviceModel::sampleSubscribers(4);
    subs[0].address = "SHORT";
    subs[1].address = "00:1A:2B:3C:4D:02:FF:EE";
    subs[2].row = 0;
    subs[3].row = 250;
    // A fifth subscriber, one more than the model keeps.
    subs.append(subs[0]);
    m.setSubscribers(subs);

    QCOMPARE(m.subscribers().size(), DeviceModel::MaxSubscribers);
    for (const QByteArray& l : m.answer("RECONF")) {
        if (l.startsWith("Device"))
            QCOMPARE(l.size(), 28 + 2);
    }
    const QList<QByteArray> table = m.answer("GETADT");
    // A heading, four subscriber rows and a closing line. The closing line has its own length, so
    // the loop leaves it out.
    QCOMPARE(table.size(), 6);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(table[i].size(), 45 + 2);
    // Rows follow the heading, so table[3] is subs[2] and table[4] is subs[3]. Row numbers are
    // clamped to two digits: 0 becomes 01 and 250 becomes 99.
    QVERIFY(table[3].startsWith("Net number:01"));
    QVERIFY(table[4].startsWith("Net number:99"));
    // mid(0, 4) leaves out the closing END_GETMAP, which is not padded to the column layout.
    for (const QByteArray& l : m.answer("GETMAP").mid(0, 4))
        QCOMPARE(l.size(), 34 + 2);
}

void TestEmulatorModel::arbitraryBytesGiveOnlyWellFormedLines()
{
    // Valid commands with bytes flipped, cut short or run on, and plain noise.
    const QList<QByteArray> seeds = {
        "GETVER", "PING",   "STATE",       "RECONF",
        "GETADT", "GETMAP", "SEND RSSI 2", "SET_COMM_PAR 9600 008 NONE 001 "};
    // The fixed seed makes each run produce the same commands, so a failure can be repeated.
    QRandomGenerator rng(12345);
    DeviceModel m = mappedModel();
    for (int i = 0; i < 20000; ++i) {
        QByteArray command;
        // Every third round is pure noise of 0 to 39 bytes, the empty command included. The others
        // start from a valid command and get up to two byte changes.
        if (i % 3 == 0) {
            command.resize(rng.bounded(40));
            for (char& c : command)
                c = char(rng.bounded(256));
        } else {
            command = seeds[rng.bounded(int(seeds.size()))];
            const int edits = rng.bounded(3);
            for (int e = 0; e < edits && !command.isEmpty(); ++e)
                command[rng.bounded(int(command.size()))] = char(rng.bounded(256));
            // The extra 1 makes the full length a possible result, since bounded() excludes its
            // upper limit, and keeps that limit above zero.
            if (rng.bounded(4) == 0)
                command.truncate(rng.bounded(int(command.size()) + 1));
        }
        const Response r = m.respond(command);
        for (const QByteArray& l : r.lines) {
            QVERIFY(l.endsWith("\r\n"));
            // The first CR LF must also be the last. "A\r\nB\r\n" would pass the check above, but
            // here its first CR LF is at 1 while size - 2 is 4.
            QCOMPARE(l.indexOf("\r\n"), l.size() - 2);
        }
        if (r.switchTo) {
            // Anything that moved the mode must have been a well-formed line.
            QVERIFY(DeviceModel::parseSetCommPar(DeviceModel::commandText(command)).has_value());
        }
    }
}

// No widgets are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestEmulatorModel)
#include "tst_emulator_model.moc"
