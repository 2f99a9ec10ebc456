// The Telnet side of a network serial port: data escaping, the server's
// bytes taken apart wherever the network cuts them, and the option
// negotiation's answers.

#include "platform/uRfc2217.h"

#include <QtTest>

using namespace Rfc2217;

// Lets a list of events travel through a QVariant, which is how the data tables hand their columns
// to QFETCH. It has to stand at global scope, ahead of the functions that use the type.
Q_DECLARE_METATYPE(QList<Rfc2217::TEvent>)

namespace {

// Takes ints so that values above 127 can be listed without a narrowing error; each keeps its low
// eight bits.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int c : b)
        out.append(char(c));
    return out;
}

TEvent comPort(int command, const QByteArray& value)
{
    return {TEvent::ComPort, kOptComPort, uchar(command), value};
}
// A verb carries no command or value, so they are 0 and empty here. Events are compared whole, so
// the decoder has to leave them that way too.
TEvent verbEvent(TEvent::Kind k, int option) { return {k, uchar(option), 0, {}}; }

} // namespace

// Qt Test runs each slot once per row of the slot named like it with "_data" added. The slots
// share no state: each builds its own decoder or negotiation.
class TestRfc2217 : public QObject {
    Q_OBJECT
private slots:
    void escape_data();
    void escape();
    void requests();

    void decode_data();
    void decode();
    void decodeDropsRunawaySubnegotiation();

    void negotiate_data();
    void negotiate();
};

void TestRfc2217::escape_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("wireSent");
    QTest::addColumn<int>("dataSent");
    QTest::newRow("plain") << QByteArray("PING\r") << QByteArray("PING\r") << 3 << 3;
    QTest::newRow("0xFF doubled") << bytes({'a', 255, 'b'}) << bytes({'a', 255, 255, 'b'}) << 4
                                  << 3;
    // Two wire bytes are 'a' and the first half of the doubled 255. Only 'a' is complete, so the
    // count is 1 and the 255 still counts as unsent.
    QTest::newRow("half of a doubled byte is not sent")
        << bytes({'a', 255, 'b'}) << bytes({'a', 255, 255, 'b'}) << 2 << 1;
    QTest::newRow("both halves") << bytes({255, 255}) << bytes({255, 255, 255, 255}) << 2 << 1;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << 0 << 0;
}

void TestRfc2217::escape()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    QFETCH(int, wireSent);
    QFETCH(int, dataSent);
    QCOMPARE(EscapeData(data), wire);
    QCOMPARE(DataCountOfWire(data, wireSent), qint64(dataSent));
    // With the whole wire form sent, every data byte must be counted, doubled or not.
    QCOMPARE(DataCountOfWire(data, wire.size()), qint64(data.size()));
}

void TestRfc2217::requests()
{
    // The rate in network order; a value byte 0xFF doubled inside the
    // subnegotiation (115200 = 00 01 C2 00, 16777215 = 00 FF FF FF).
    QCOMPARE(SetBaudRate(115200), bytes({255, 250, 44, 1, 0, 1, 0xC2, 0, 255, 240}));
    // Of the seven 255s in a row, six are the three doubled value bytes and the seventh opens the
    // closing 255, 240.
    QCOMPARE(SetBaudRate(16777215),
             bytes({255, 250, 44, 1, 0, 255, 255, 255, 255, 255, 255, 255, 240}));
    QCOMPARE(SetByte(kSetParity, kParityEven), bytes({255, 250, 44, 3, 3, 255, 240}));
    QCOMPARE(SetByte(kPurgeData, kPurgeBoth), bytes({255, 250, 44, 12, 3, 255, 240}));
}

void TestRfc2217::decode_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<TEvent>>("events");
    QTest::newRow("data only") << QByteArray("OK\r\n") << QByteArray("OK\r\n") << QList<TEvent>{};
    QTest::newRow("escaped 0xFF in data")
        << bytes({'x', 255, 255, 'y', 255, 255}) << bytes({'x', 255, 'y', 255}) << QList<TEvent>{};
    QTest::newRow("verbs between data")
        << bytes({'a', 255, 253, 44, 'b', 255, 251, 0, 255, 252, 3}) << QByteArray("ab")
        << QList<TEvent>{verbEvent(TEvent::Do, 44), verbEvent(TEvent::Will, 0),
                         verbEvent(TEvent::Wont, 3)};
    // The value is the rate in network order: 0x2580 is 9600. The 'z' right after the closing 255,
    // 240 is data again.
    QTest::newRow("baud rate answer")
        << bytes({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240, 'z'}) << QByteArray("z")
        << QList<TEvent>{comPort(101, bytes({0, 0, 0x25, 0x80}))};
    QTest::newRow("answer value with an escaped 0xFF")
        << bytes({255, 250, 44, 101, 0, 255, 255, 1, 2, 255, 240}) << QByteArray()
        << QList<TEvent>{comPort(101, bytes({0, 255, 1, 2}))};
    QTest::newRow("other option's subnegotiation ignored")
        << bytes({255, 250, 24, 1, 255, 240, 'q'}) << QByteArray("q") << QList<TEvent>{};
    // These commands are two bytes long, with no option byte after them; reading one would swallow
    // the 'b'.
    QTest::newRow("NOP and GA carry nothing")
        << bytes({'a', 255, 241, 'b', 255, 249}) << QByteArray("ab") << QList<TEvent>{};
    // The second 255, 250 only closes the open subnegotiation, whose value so far, 3, is still
    // reported. It does not open a new one, or 'k' would be taken for its option.
    QTest::newRow("subnegotiation without SE ends at the next command")
        << bytes({255, 250, 44, 103, 3, 255, 250, 'k'}) << QByteArray("k")
        << QList<TEvent>{comPort(103, bytes({3}))};
}

void TestRfc2217::decode()
{
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(QList<TEvent>, events);
    // Whole, cut in two at every place, and a byte at a time.
    for (int cut = 0; cut <= wire.size(); ++cut) {
        // A fresh decoder for each cut, so that only what it keeps between two calls can join the
        // halves, such as a 255 ending the first piece. The first and last cuts also feed it an
        // empty piece.
        TDecoder d;
        QList<TEvent> got;
        QByteArray out = d.Feed(wire.left(cut), got);
        // Feed appends to the list it is given, so events from both pieces gather in order.
        out += d.Feed(wire.mid(cut), got);
        QCOMPARE(out, data);
        QCOMPARE(got, events);
    }
    TDecoder d;
    QList<TEvent> got;
    QByteArray out;
    for (char c : wire)
        out += d.Feed(QByteArray(1, c), got);
    QCOMPARE(out, data);
    QCOMPARE(got, events);
}

void TestRfc2217::decodeDropsRunawaySubnegotiation()
{
    // A server that opens a subnegotiation and never ends it does not eat
    // the data for ever.
    TDecoder d;
    QList<TEvent> events;
    QByteArray wire = bytes({255, 250, 44, 101});
    wire += QByteArray(2000, 'x');
    const QByteArray out = d.Feed(wire, events);
    QVERIFY(events.isEmpty());
    // Of the 2000 bytes after the opening, fewer than 1100 may be lost before the decoder gives up
    // and passes the rest through as data.
    QVERIFY(out.size() > 900);
}

void TestRfc2217::negotiate_data()
{
    QTest::addColumn<QList<TEvent>>("said");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("refused");
    using K = TEvent;
    // These three answer the offers Start has already sent, so replying again would be
    // superfluous.
    QTest::newRow("server agrees to all asked")
        << QList<TEvent>{verbEvent(K::Do, 44), verbEvent(K::Do, 0), verbEvent(K::Will, 0)}
        << QByteArray() << true << false;
    // Start does not mention option 3, so the server's WILL and DO are requests here and get DO
    // and WILL back.
    QTest::newRow("server asks first for binary and go-ahead suppression")
        << QList<TEvent>{verbEvent(K::Will, 3), verbEvent(K::Do, 3), verbEvent(K::Do, 44)}
        << bytes({255, 253, 3, 255, 251, 3}) << true << false;
    // Both flags stay false: with no word yet on option 44, it is neither accepted nor refused.
    QTest::newRow("unknown options refused once, repeats ignored")
        << QList<TEvent>{verbEvent(K::Will, 1), verbEvent(K::Do, 24), verbEvent(K::Will, 1),
                         verbEvent(K::Do, 24)}
        << bytes({255, 254, 1, 255, 252, 24}) << false << false;
    QTest::newRow("comport refused")
        << QList<TEvent>{verbEvent(K::Dont, 44)} << QByteArray() << false << true;
    // Unlike a refusal at the outset, this DONT turns off an option already on, so it is
    // acknowledged with WONT, and acceptance is taken back.
    QTest::newRow("comport given then withdrawn")
        << QList<TEvent>{verbEvent(K::Do, 44), verbEvent(K::Dont, 44)} << bytes({255, 252, 44})
        << false << true;
    QTest::newRow("repeated agreement is not answered")
        << QList<TEvent>{verbEvent(K::Do, 44), verbEvent(K::Do, 44), verbEvent(K::Will, 0),
                         verbEvent(K::Will, 0)}
        << QByteArray() << true << false;
    // The first WONT changes the state and gets DONT; the second changes nothing and gets silence,
    // which keeps the two sides from answering each other endlessly.
    QTest::newRow("server stops binary it performed")
        << QList<TEvent>{verbEvent(K::Will, 0), verbEvent(K::Wont, 0), verbEvent(K::Wont, 0)}
        << bytes({255, 254, 0}) << false << false;
}

void TestRfc2217::negotiate()
{
    QFETCH(QList<TEvent>, said);
    QFETCH(QByteArray, answers);
    QFETCH(bool, accepted);
    QFETCH(bool, refused);
    TNegotiation n;
    // WILL 44, WILL 0 and DO 0, sent before any server event is handled; the expected answers in
    // every row count on these offers being out.
    QCOMPARE(n.Start(), bytes({255, 251, 44, 255, 251, 0, 255, 253, 0}));
    QByteArray out;
    for (const TEvent& e : said)
        out += n.Answer(e);
    QCOMPARE(out, answers);
    QCOMPARE(n.ComPortAccepted(), accepted);
    QCOMPARE(n.ComPortRefused(), refused);
}

QTEST_GUILESS_MAIN(TestRfc2217)
#include "tst_rfc2217.moc"
