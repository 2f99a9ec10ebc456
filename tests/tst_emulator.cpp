// The emulated base through a real pseudo-terminal, seen from a QSerialPort on
// the slave side, the way the program sees it.

#include "emulator/PtyEmulator.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace emu;

// Runs the emulated base on a pseudo-terminal and talks to it through a QSerialPort opened on the
// slave path. Before each test init() sets up an unpaced emulator with four subscribers and opens
// the port at the device's default mode; cleanup() closes the port first, then the emulator. Most
// tests send a command through ask() and compare the reply, the command log and the device's mode,
// while those about timing or splitting read the port directly. The declaration here lets LineMode
// be stored in a QVariant, as the test data columns need.
Q_DECLARE_METATYPE(emu::LineMode)

namespace {

const LineMode Default; // 4800 7E2
const LineMode Fast8N1{19200, 8, Parity::None, 1};

// The four cover each search result plus a link lost after the search. The addresses mix upper and
// lower case, which replies must keep, and the last number is 12, so that a position in the list
// cannot be mistaken for a net number.
QList<Subscriber> fixtureSubscribers()
{
    Subscriber ok{1, "00:1A:2B:3C:4D:01", Subscriber::Ok, true, -40};
    Subscriber hidden{2, "00:1a:2b:3c:4d:02", Subscriber::NotVisible, true, -60};
    Subscriber refused{3, "00:1A:2B:3C:4D:03", Subscriber::AuthError, true, -70};
    Subscriber down{12, "00:1A:2B:3C:4D:0C", Subscriber::Ok, false,
                    -80}; // linked at search, lost since
    return {ok, hidden, refused, down};
}

QSerialPort::Parity toQt(Parity p)
{
    return p == Parity::Odd    ? QSerialPort::OddParity
           : p == Parity::Even ? QSerialPort::EvenParity
                               : QSerialPort::NoParity;
}

// Settings first, then open: the order the program uses.
std::unique_ptr<QSerialPort> openPort(const QString& path, const LineMode& m)
{
    auto port = std::make_unique<QSerialPort>(path);
    port->setBaudRate(m.baud);
    port->setDataBits(QSerialPort::DataBits(m.dataBits));
    port->setParity(toQt(m.parity));
    port->setStopBits(m.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    // A failed open is logged with the system's reason and reported as null, so callers have to
    // check the pointer before using the port.
    if (!port->open(QIODevice::ReadWrite)) {
        qWarning("%s: %s", qPrintable(path), qPrintable(port->errorString()));
        return nullptr;
    }
    return port;
}

// Collects bytes until idleMs pass with nothing new. An expected silence therefore costs the full
// wait, and a reply whose pieces come further apart than that would be cut short.
QByteArray drain(QSerialPort& port, int idleMs = 100)
{
    // Bytes already buffered are taken first, because waitForReadyRead() waits for new ones and
    // would not report these.
    QByteArray got = port.readAll();
    while (port.waitForReadyRead(idleMs))
        got += port.readAll();
    return got;
}

// Reads as the bytes come, keeping each arrival apart, until `size` bytes are in.
QList<QByteArray> readArrivals(QSerialPort& port, int size, int timeoutMs = 3000)
{
    QList<QByteArray> arrivals;
    int total = 0;
    QElapsedTimer t;
    t.start();
    // The loop ends when enough bytes are in, when the total time is up, or when one wait brings
    // nothing. The callers compare the joined bytes, so a short result fails there.
    while (total < size && t.elapsed() < timeoutMs && port.waitForReadyRead(timeoutMs)) {
        const QByteArray piece = port.readAll();
        if (!piece.isEmpty()) {
            arrivals << piece;
            total += int(piece.size());
        }
    }
    return arrivals;
}

// Every line must keep the length its layout fixes, whatever the literal says.
void checkLayouts(const QByteArray& command, const QByteArray& reply)
{
    // A reply that ends in LF leaves one empty piece after the last split. An empty reply is that
    // single empty piece, so it passes and the loop has nothing to check.
    const QList<QByteArray> lines = reply.split('\n');
    QVERIFY(lines.last().isEmpty());
    for (const QByteArray& raw : lines.mid(0, lines.size() - 1)) {
        QVERIFY2(raw.endsWith('\r'), raw.constData());
        const QByteArray l = raw.chopped(1);
        // Stays -1 for lines without a fixed length, such as the version or END_STATE. Net number
        // lines depend on the command: 45 characters in GETADT, 34 in GETMAP. An LNK_ line is its
        // word, a space and two digits: LNK_OK 01 has its space at 6, so 6 + 3 = 9.
        int expected = -1;
        if (l.startsWith("My address is "))
            expected = 31;
        else if (l.startsWith("Device"))
            expected = 28;
        else if (l.startsWith("Mapped"))
            expected = 9;
        else if (l.startsWith("Net number:"))
            expected = command == "GETADT" ? 45 : 34;
        else if (l.startsWith("LNK_"))
            expected = int(l.indexOf(' ')) + 3;
        else if (l.startsWith("RSSI "))
            QCOMPARE(l.at(22), ' ');
        if (expected >= 0)
            QVERIFY2(l.size() == expected, l.constData());
    }
}

} // namespace

class TestEmulator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void switchesModeAfterTheOkHasGoneOut();
    void answersOnlyAtItsOwnSettings_data();
    void answersOnlyAtItsOwnSettings();
    void chunksReassemble_data();
    void chunksReassemble();
    void pacesAtTheCharacterTime();
    void searchResultComesAfterTheSearchTime();
    void scriptedReplies_data();
    void scriptedReplies();
    void lateBannerAndUnsolicitedBytes();
    void silentHearsButNeverAnswers();
    void floodOfNoiseLeavesItAnswering();
    void unplugFailsTheProgramsPort();

private:
    // The emulator's own answer for a command, worked out on a copy of its model.
    QByteArray expectedFor(const QByteArray& command) const
    {
        return emu->model().respond(command).bytes();
    }
    QByteArray ask(QSerialPort& port, const QByteArray& command);
    // The program's close and re-open: the old port must be gone before the new
    // one opens, since an open serial port is held exclusively.
    bool reopen(const LineMode& m)
    {
        port.reset();
        port = openPort(emu->slavePath(), m);
        return port != nullptr;
    }

    // Declared before the port, so that the port is destroyed first even if cleanup() did not run.
    std::unique_ptr<PtyEmulator> emu;
    std::unique_ptr<QSerialPort> port;
};

// Pacing is off and the search takes no time, so that tests which are not about timing run
// quickly; those that are turn these on again. The port is opened last, as the slave path belongs
// to the started emulator.
void TestEmulator::init()
{
    emu = std::make_unique<PtyEmulator>();
    emu->setPacing(false);
    emu->setSubscribers(fixtureSubscribers());
    emu->setSearchTimeMs(0);
    QVERIFY2(emu->start(), qPrintable(emu->errorString()));
    port = openPort(emu->slavePath(), Default);
    QVERIFY(port);
}

void TestEmulator::cleanup()
{
    port.reset();
    emu.reset();
}

// Sends one command and returns the complete reply, which is empty if the device stays silent. If
// the write or the exchange fails it returns a text in angle brackets, which matches no expected
// reply and so is not taken for silence.
QByteArray TestEmulator::ask(QSerialPort& p, const QByteArray& command)
{
    // With the log emptied, a count of 1 means this command has arrived, and entry 0 is the one
    // callers look at afterwards.
    emu->clearCommandLog();
    p.write(command);
    // One wait returns after the first piece the pty took; a long command needs several.
    while (p.bytesToWrite() > 0) {
        if (!p.waitForBytesWritten(1000))
            return "<not written>";
    }
    // Waiting for the emulator to log the command and fall quiet comes before reading, so an empty
    // result means no answer rather than a late one.
    if (!emu->waitForCommandCount(1, 2000) || !emu->waitUntilQuiet(5000))
        return "<no exchange>";
    return drain(p);
}

void TestEmulator::replies_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("GETVER") << false << QByteArray("GETVER") << QByteArray("Zarit-540-03 v2.1\r\n");
    // The line end is accepted but not required. The log keeps it, as replies() compares the
    // logged text with the full command.
    QTest::newRow("GETVER with CR LF")
        << false << QByteArray("GETVER\r\n") << QByteArray("Zarit-540-03 v2.1\r\n");
    QTest::newRow("PING") << false << QByteArray("PING") << QByteArray("PONG 7 EVEN 2\r\n");
    QTest::newRow("SET_COMM_PAR to its own mode")
        << false << QByteArray("SET_COMM_PAR 4800 007 EVEN 002")
        << QByteArray("SET_COMM_PAR_OK\r\n");
    // One space after the last field is enough for this command to be ignored, without any error
    // reply.
    QTest::newRow("SET_COMM_PAR malformed")
        << false << QByteArray("SET_COMM_PAR 4800 007 EVEN 002 ") << QByteArray();
    QTest::newRow("STATE, no network")
        << false << QByteArray("STATE")
        << QByteArray("Started: yes\r\nConfigured: yes\r\nMapped: 0\r\nLinked: 0\r\nEND_STATE\r\n");
    QTest::newRow("STATE, network")
        << true << QByteArray("STATE")
        << QByteArray("Started: yes\r\nConfigured: yes\r\nMapped: 1\r\nLinked: 1\r\nEND_STATE\r\n");
    // The search lists every subscriber with its address, then one result line each in the same
    // order. Net number 12 reports LNK_OK here although its link is down now, because the line
    // gives the result of the search.
    QTest::newRow("RECONF") << false << QByteArray("RECONF")
                            << QByteArray("My address is 00:1A:2B:3C:4D:00\r\n"
                                          "Device 01: 00:1A:2B:3C:4D:01\r\n"
                                          "Device 02: 00:1a:2b:3c:4d:02\r\n"
                                          "Device 03: 00:1A:2B:3C:4D:03\r\n"
                                          "Device 12: 00:1A:2B:3C:4D:0C\r\n"
                                          "LNK_OK 01\r\n"
                                          "LNK_NOT_VISIBLE 02\r\n"
                                          "LNK_AUTH_ERROR 03\r\n"
                                          "LNK_OK 12\r\n"
                                          "End.\r\n");
    QTest::newRow("GETADT, no network")
        << false << QByteArray("GETADT")
        << QByteArray("Net number:00 address:      00:1A:2B:3C:4D:00\r\n"
                      "END_GETADT\r\n");
    QTest::newRow("GETADT, network")
        << true << QByteArray("GETADT")
        << QByteArray("Net number:00 address:      00:1A:2B:3C:4D:00\r\n"
                      "Net number:01 address:      00:1A:2B:3C:4D:01\r\n"
                      "Net number:02 address:      00:1a:2b:3c:4d:02\r\n"
                      "Net number:03 address:      00:1A:2B:3C:4D:03\r\n"
                      "Net number:12 address:      00:1A:2B:3C:4D:0C\r\n"
                      "END_GETADT\r\n");
    QTest::newRow("GETMAP, no network")
        << false << QByteArray("GETMAP") << QByteArray("END_GETMAP\r\n");
    // Here the current link counts, so number 12 shows 0 although its search succeeded; STATE
    // likewise reports one linked subscriber.
    QTest::newRow("GETMAP, network") << true << QByteArray("GETMAP")
                                     << QByteArray("Net number:01 link: 1 subscriber01\r\n"
                                                   "Net number:02 link: 0 subscriber02\r\n"
                                                   "Net number:03 link: 0 subscriber03\r\n"
                                                   "Net number:12 link: 0 subscriber12\r\n"
                                                   "END_GETMAP\r\n");
    QTest::newRow("RSSI, linked") << true << QByteArray("SEND RSSI 0")
                                  << QByteArray("RSSI 00:1A:2B:3C:4D:01 -40\r\n");
    QTest::newRow("RSSI, not visible")
        << true << QByteArray("SEND RSSI 1") << QByteArray("RSSI 00:1a:2b:3c:4d:02 D\r\n");
    // The argument is a position in the list counted from 0, not a net number: 3 selects the
    // fourth subscriber, number 12. A subscriber without a link gives D in place of a level.
    QTest::newRow("RSSI, link lost")
        << true << QByteArray("SEND RSSI 3") << QByteArray("RSSI 00:1A:2B:3C:4D:0C D\r\n");
    // Four subscribers have the positions 0 to 3, so 4 is the first one past the end and gets no
    // answer.
    QTest::newRow("RSSI, no such index") << true << QByteArray("SEND RSSI 4") << QByteArray();
    QTest::newRow("RSSI, no network") << false << QByteArray("SEND RSSI 0") << QByteArray();
    QTest::newRow("other SEND") << true << QByteArray("SEND HELLO") << QByteArray();
    QTest::newRow("lower case") << false << QByteArray("getver") << QByteArray();
    QTest::newRow("unknown") << false << QByteArray("RESET") << QByteArray();
}

void TestEmulator::replies()
{
    QFETCH(bool, mapped);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    // Must come before the command, since the network state decides the answer to STATE, GETADT,
    // GETMAP and SEND RSSI.
    emu->setMapped(mapped);
    const QByteArray got = ask(*port, command);
    QCOMPARE(got, reply);
    checkLayouts(DeviceModel::commandText(command), got);
    // value(0) gives a default entry if the log is empty, so a lost command fails the comparison
    // instead of reading past the list.
    QCOMPARE(emu->commandLog().value(0).text, command);
}

void TestEmulator::switchesModeAfterTheOkHasGoneOut()
{
    // The port is still open at the old settings, so receiving the OK here shows that it went out
    // before the device changed its mode.
    QCOMPARE(ask(*port, "SET_COMM_PAR 19200 008 NONE 001 "), QByteArray("SET_COMM_PAR_OK\r\n"));
    QCOMPARE(emu->mode(), Fast8N1);
    QCOMPARE(ask(*port, "PING"), QByteArray()); // still at 4800: the device no longer hears it

    // The program closes and re-opens the port at the new mode; the line stays up.
    QVERIFY(reopen(Fast8N1));
    QCOMPARE(ask(*port, "PING"), QByteArray("PONG 8 NONE 1\r\n"));
    // The log records the settings the line had when the command came in, so this proves that the
    // reopened port really applied them.
    const SeenCommand seen = emu->commandLog().value(0);
    QCOMPARE(seen.baud, 19200);
    QVERIFY(!seen.twoStopBits);
    QVERIFY(!seen.oddParity);
    QVERIFY(seen.matched);
}

void TestEmulator::answersOnlyAtItsOwnSettings_data()
{
    QTest::addColumn<LineMode>("device");
    QTest::addColumn<LineMode>("program");
    QTest::addColumn<bool>("answers");

    QTest::newRow("same") << Default << Default << true;
    QTest::newRow("other baud rate") << Default << LineMode{9600, 7, Parity::Even, 2} << false;
    QTest::newRow("one stop bit") << Default << LineMode{4800, 7, Parity::Even, 1} << false;
    QTest::newRow("odd parity") << Default << LineMode{4800, 7, Parity::Odd, 2} << false;
    QTest::newRow("odd device, even program")
        << LineMode{9600, 8, Parity::Odd, 1} << LineMode{9600, 8, Parity::Even, 1} << false;
    // A pty keeps neither the data bits nor parity on/off: these cannot be told apart.
    QTest::newRow("8N2 reaches a 7E2 device")
        << Default << LineMode{4800, 8, Parity::None, 2} << true;
    QTest::newRow("custom rate, exact")
        << LineMode{14400, 8, Parity::None, 1} << LineMode{14400, 8, Parity::None, 1} << true;
    // The rates are compared exactly: 14401 against 14400 is enough for no answer.
    QTest::newRow("custom rate, near")
        << LineMode{14400, 8, Parity::None, 1} << LineMode{14401, 8, Parity::None, 1} << false;
}

void TestEmulator::answersOnlyAtItsOwnSettings()
{
    QFETCH(LineMode, device);
    QFETCH(LineMode, program);
    QFETCH(bool, answers);

    emu->setMode(device);
    QVERIFY(reopen(program));
    QCOMPARE(ask(*port, "GETVER").isEmpty(), !answers);

    const SeenCommand seen = emu->commandLog().value(0);
    QCOMPARE(seen.text, QByteArray("GETVER"));
    // The log holds the program's settings, not the device's, even when they differ. The text is
    // intact in either case, because a pty passes bytes on without framing them at a baud rate.
    QCOMPARE(seen.baud, program.baud);
    QCOMPARE(seen.twoStopBits, program.stopBits == 2);
    QCOMPARE(seen.oddParity, program.parity == Parity::Odd);
    QCOMPARE(seen.matched, answers);
}

void TestEmulator::chunksReassemble_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<int>>("cuts"); // empty: random cuts
    QTest::addColumn<quint32>("seed");

    // "PONG 7 EVEN 2\r\n": CR at 13, LF at 14.
    QTest::newRow("between CR and LF") << QByteArray("PING") << QList<int>{14} << 0u;
    // The reply is cut after bytes 1, 7 and 13, which gives pieces of 1, 6, 6 and 2 bytes, the
    // last being CR LF.
    QTest::newRow("first byte alone, mid-word, before CR")
        << QByteArray("PING") << QList<int>{1, 7, 13} << 0u;
    // The reply has 15 bytes, so 15 is its end and 400 lies beyond it. Only the cut at 5 counts,
    // giving pieces of 5 and 10 bytes.
    QTest::newRow("cuts past the end are ignored")
        << QByteArray("PING") << QList<int>{5, 15, 400} << 0u;
    // The fixed seeds make the random cuts the same in each run, so that a failure can be
    // repeated.
    QTest::newRow("random, search") << QByteArray("RECONF") << QList<int>() << 1u;
    QTest::newRow("random, address table") << QByteArray("GETADT") << QList<int>() << 2u;
    QTest::newRow("random, state") << QByteArray("STATE") << QList<int>() << 3u;
}

void TestEmulator::chunksReassemble()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<int>, cuts);
    QFETCH(quint32, seed);

    emu->setMapped(true);
    // Worked out after setMapped(), because the reply to GETADT or STATE depends on the state the
    // model has at this moment.
    const QByteArray whole = expectedFor(command);
    if (cuts.isEmpty())
        emu->setRandomChunks(seed);
    else
        emu->setChunks(cuts);
    emu->setChunkGapMs(40); // wide enough that the pieces arrive apart

    port->write(command);
    QVERIFY(port->waitForBytesWritten(1000));
    const QList<QByteArray> arrivals = readArrivals(*port, int(whole.size()));
    QCOMPARE(arrivals.join(), whole);
    QVERIFY2(arrivals.size() >= 2, "the reply came in one piece");
    if (!cuts.isEmpty()) {
        // Adds up the piece lengths and requires each boundary to be a listed cut. The last piece
        // is left out, as it ends with the reply itself. Two pieces may arrive together: lengths
        // 7, 6 and 2 for the cuts 1, 7, 13 give the boundaries 7 and 13 and still pass.
        int at = 0;
        for (const QByteArray& a : arrivals.mid(0, arrivals.size() - 1)) {
            at += int(a.size());
            QVERIFY2(cuts.contains(at), qPrintable(QString::number(at)));
        }
    }
    // The right number of bytes has been read by now, so anything that still comes would be a
    // repeated or extra piece.
    QVERIFY(drain(*port).isEmpty());
}

void TestEmulator::pacesAtTheCharacterTime()
{
    emu->setPacing(true);
    const QByteArray whole = expectedFor("STATE");
    port->write("STATE");
    QVERIFY(port->waitForBytesWritten(1000));

    QVERIFY(port->waitForReadyRead(2000));
    // The clock starts once the first bytes are in, which leaves out the time the device took to
    // receive the command and begin answering.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QByteArray got = port->readAll();
    while (got.size() < whole.size() && port->waitForReadyRead(2000))
        got += port->readAll();
    const qint64 elapsedNs = sinceFirst.nsecsElapsed();

    QCOMPARE(got, whole);
    // 4800 baud, 7E2: 11 bits a character. Only a lower bound; a loaded machine is slower.
    const qint64 lineNs = (whole.size() - 1) * characterTimeNs(Default);
    // The first character came before the clock started, so 63 of the 64 remain: 63 × 11 / 4800 s
    // is about 144 ms. Requiring 80 per cent, about 115 ms, allows for a first read that was
    // noticed late.
    QVERIFY2(elapsedNs >= lineNs * 8 / 10,
             qPrintable(QStringLiteral("%1 ms").arg(elapsedNs / 1e6)));
}

void TestEmulator::searchResultComesAfterTheSearchTime()
{
    emu->setSearchTimeMs(400);
    // The expected reply is computed on a copy of the model, so asking for it does not carry out
    // the search; mapped() is still false further down.
    const QByteArray whole = expectedFor("RECONF");
    QElapsedTimer t;
    t.start();
    port->write("RECONF");
    QVERIFY(port->waitForBytesWritten(1000));
    // Nothing may arrive in the first 250 ms of a 400 ms search, not even the address lines that
    // begin the reply, and the network must not count as mapped yet.
    QVERIFY(!port->waitForReadyRead(250));
    QVERIFY(!emu->mapped());

    const QList<QByteArray> arrivals = readArrivals(*port, int(whole.size()));
    // The clock was started before the command was written, so a correct search cannot come out
    // shorter than 400 ms here.
    QVERIFY(t.elapsed() >= 400);
    QCOMPARE(arrivals.join(), whole);
    // The bytes can be read here before the emulator has finished the exchange, so wait for it to
    // be quiet before checking its state.
    QVERIFY(emu->waitUntilQuiet(1000));
    QVERIFY(emu->mapped());
}

void TestEmulator::scriptedReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("script");

    QTest::newRow("parity word in lower case")
        << QByteArray("PING") << QByteArray("PONG 8 odd 1\r\n");
    QTest::newRow("no line end, control bytes")
        << QByteArray("GETVER") << QByteArray("zarit\x01\r");
    QTest::newRow("for a command it ignores")
        << QByteArray("SEND HELLO") << QByteArray("HELLO\r\n\r\n");
    // An empty script is not the same as no script: the device hears the command and sends
    // nothing, where it would otherwise give its version.
    QTest::newRow("muted") << QByteArray("GETVER") << QByteArray();
}

void TestEmulator::scriptedReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, script);

    emu->setChunks({3}); // scripted bytes are chunked like any reply
    emu->setScriptedReply(command, script);
    QCOMPARE(ask(*port, command), script);
    emu->clearScriptedReplies();
    // The same command must get its built-in reply again. The chunking stays on, so this one is
    // cut after 3 bytes too; SEND HELLO goes back to no answer.
    QCOMPARE(ask(*port, command), expectedFor(command));
}

void TestEmulator::lateBannerAndUnsolicitedBytes()
{
    // A scripted reply replaces only the words: a lower-case OK still moves the device.
    emu->setScriptedReply("SET_COMM_PAR 19200 008 NONE 001 ", "set_comm_par_ok\r\n");
    QCOMPARE(ask(*port, "SET_COMM_PAR 19200 008 NONE 001 "), QByteArray("set_comm_par_ok\r\n"));
    QCOMPARE(emu->mode(), Fast8N1);
    QVERIFY(reopen(Fast8N1));

    // Delays the answer to GETVER by 400 ms. As with the search, silence for the first 250 ms and
    // a total of at least 400 ms show that the delay was applied.
    emu->setBannerDelayMs(400);
    QElapsedTimer t;
    t.start();
    port->write("GETVER");
    QVERIFY(port->waitForBytesWritten(1000));
    QVERIFY(!port->waitForReadyRead(250));
    // The 17 characters of the version line plus CR and LF make 19 bytes.
    const QList<QByteArray> arrivals = readArrivals(*port, 19);
    QVERIFY(t.elapsed() >= 400);
    QCOMPARE(arrivals.join(), QByteArray("Zarit-540-03 v2.1\r\n"));

    // The length is given because the data holds a zero byte; without it the string would end
    // after the first byte. The 11 bytes are 2 + 7 for the word + 2 for the line end.
    emu->sendRaw(QByteArray("\xff\x00garbage\r\n", 11));
    QCOMPARE(readArrivals(*port, 11).join(), QByteArray("\xff\x00garbage\r\n", 11));
    // The log was last cleared inside ask(), so it holds the SET_COMM_PAR sent there and the
    // GETVER written directly.
    QCOMPARE(emu->commandLog().size(), 2); // sending asked for nothing
}

void TestEmulator::silentHearsButNeverAnswers()
{
    emu->setSilent(true);
    QCOMPARE(ask(*port, "GETVER"), QByteArray());
    QCOMPARE(ask(*port, "SET_COMM_PAR 19200 008 NONE 001 "), QByteArray());
    // An unanswered mode change must not take effect, or the device would leave for settings the
    // program was never told about. The log still shows the command as heard and matched.
    QCOMPARE(emu->mode(), Default);
    QCOMPARE(emu->commandLog().value(0).text, QByteArray("SET_COMM_PAR 19200 008 NONE 001 "));
    QVERIFY(emu->commandLog().value(0).matched);

    emu->setSilent(false);
    QCOMPARE(ask(*port, "PING"), QByteArray("PONG 7 EVEN 2\r\n"));
}

void TestEmulator::floodOfNoiseLeavesItAnswering()
{
    // 64 KB without a pause, every byte value: one over-long "command" that the
    // device keeps only the start of, and ignores.
    QByteArray noise(64 * 1024, '\0');
    // 131 is odd, so any 256 consecutive values of i give each byte value exactly once: 7, 138, 13
    // and so on. The noise thus holds control bytes, zeros and line ends.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) & 0xff);
    QCOMPARE(ask(*port, noise), QByteArray());
    const QList<SeenCommand> log = emu->commandLog();
    QCOMPARE(log.size(), 1);
    // The logged text must be the unchanged beginning of the noise, and the next check requires it
    // to be shorter. The exact limit is left open, so it can change without breaking this test.
    QCOMPARE(log[0].text, noise.left(log[0].text.size()));
    QVERIFY(log[0].text.size() < noise.size());

    // The rest of the noise must not stick to the next command, or GETVER would not be recognised.
    QCOMPARE(ask(*port, "GETVER"), QByteArray("Zarit-540-03 v2.1\r\n"));
}

void TestEmulator::unplugFailsTheProgramsPort()
{
    // The spy has to be in place before the line is cut, as it records only signals sent after it
    // was created.
    QSignalSpy errors(port.get(), &QSerialPort::errorOccurred);
    emu->unplug();

    // A synchronous write on the dead line fails at once.
    port->write("GETVER");
    QVERIFY(!port->waitForBytesWritten(500));
    QVERIFY(port->error() != QSerialPort::NoError);

    // With an event loop running, the port's notifiers report the dead line,
    // and keep doing so until the port is closed. Close it at once: while it
    // is open its lock file blocks whoever gets this pty number next.
    QTRY_VERIFY_WITH_TIMEOUT(
        errors.contains(QVariantList{QVariant::fromValue(QSerialPort::ResourceError)}), 2000);
    port.reset();

    // start() brings up a new device, at a new path.
    QVERIFY(emu->start());
    // reopen() asks for the slave path again, which matters here because the old path belongs to
    // the device that was unplugged.
    QVERIFY(reopen(Default));
    QCOMPARE(ask(*port, "PING"), QByteArray("PONG 7 EVEN 2\r\n"));
}

// Serial ports and timers need an application object and an event loop but no display, so the
// plain core application is enough.
QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
