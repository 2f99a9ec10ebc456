// Randomised lines through the trimmer, the classifier and every reader:
// nothing may crash, and whatever a reader accepts must agree with the
// classifier and stay inside its field rules. Seeds are fixed so that a
// failure repeats.

#include "link/uCommand.h"
#include "link/uProtocol.h"

#include <QtTest>
#include <memory>
#include <random>

using namespace Protocol;

namespace {

// Lines the device sends, as starting points for mutation.
const char* const kSeeds[] = {
    "RSSI 0123456789ABCDEF0 -45",
    "RSSI 0123456789ABCDEF0 D",
    "Zarit-540 v2.1",
    "SET_COMM_PAR_OK",
    "PONG 8 NONE 1",
    "PONG 7 EVEN 2",
    "My address is 0123456789ABCDEF0",
    "Device 03: 0123456789ABCDEF0",
    "LNK_AUTH_ERROR 01",
    "LNK_NOT_VISIBLE 02",
    "LNK_OK 03",
    "End.",
    "Net number:01 ............. 0123456789ABCDEF0",
    "Net number:........01...........02",
    "END_GETADT",
    "END_GETMAP",
    "Started",
    "Configured",
    "Mapped: 1",
    "Linked",
    "END_STATE",
};

// Prefixes and the exact lengths their layouts ask for.
const struct {
    // Prefixes repeat where two layouts share one: "Net number:" stands here with 45 and with 34,
    // the sizes of the two seed rows above.
    const char* prefix;
    int length;
} kLayouts[] = {
    {"My address is ", 31}, {"Device", 28}, {"Net number:", 45}, {"Net number:", 34},
    {"Mapped", 9},          {"LNK_OK ", 9}, {"PONG ", 13},       {"RSSI ", 26},
};

// Every random choice draws from the one engine, so a seed fixes the whole sequence of lines. One
// more draw anywhere changes all the lines after it.
class Generator {
public:
    explicit Generator(quint32 seed) : m_rng(seed) {}

    // Gives 0 to n - 1, so n must be at least 1; an empty range is not allowed for the
    // distribution. Callers that may hold an empty string pass size + 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Any byte, decoded as the receiver decodes the wire.
    QString anyChar()
    {
        const char byte = char(below(256));
        return FromWire(QByteArray(1, byte));
    }

    // Characters that field readers care about, to get past the checks.
    QString fieldChar()
    {
        // Repeated characters are drawn more often: the blank stands here five times, each digit
        // once.
        static const char kAlphabet[] = "0123456789     --++DdNONEODDEVEN\r\n\t\x01:._";
        if (below(8) == 0)
            return anyChar();
        // sizeof counts the closing null of the literal, and the - 1 keeps it out of the draw.
        return QString(QLatin1Char(kAlphabet[below(int(sizeof kAlphabet) - 1)]));
    }

    QString randomBytes(int length)
    {
        // The bytes start undefined, which is fine only because the loop writes each of them.
        // Length 0 gives an empty line, a case the readers must take too.
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(below(256));
        return FromWire(bytes);
    }

    // Applies one to four edits in turn, each to the result of the one before, so a line may drift
    // far from its seed or end up empty.
    QString mutated()
    {
        QString s = QString::fromLatin1(kSeeds[below(int(std::size(kSeeds)))]);
        for (int edits = 1 + below(4); edits > 0; --edits) {
            // The position may be one past the last character, which lets an insertion land at the
            // end. On an empty line it is below(1), that is 0.
            const int at = below(int(s.size()) + 1);
            switch (below(7)) {
            case 0: // replace
                // One past the end there is nothing to replace, so this edit then leaves the line
                // as it is.
                if (at < s.size())
                    s.replace(at, 1, fieldChar());
                break;
            case 1: // insert
                s.insert(at, fieldChar());
                break;
            case 2: // delete
                // Near the end fewer characters may be left than asked for; QString then removes
                // just those.
                s.remove(at, 1 + below(3));
                break;
            case 3: // truncate
                s.truncate(at);
                break;
            case 4: // flip case
                s = below(2) ? s.toLower() : s.toUpper();
                break;
            case 5: // pad the ends with blanks and controls
                s = fieldChar() + s + fieldChar();
                break;
            default: // splice another seed in
                s.insert(at, QString::fromLatin1(kSeeds[below(int(std::size(kSeeds)))]));
                break;
            }
        }
        return s;
    }

    // Fills a known prefix up to one less than, exactly, or one more than its layout's length, to
    // test both sides of the length checks.
    QString aroundLayoutLength()
    {
        const auto& layout = kLayouts[below(int(std::size(kLayouts)))];
        QString s = QString::fromLatin1(layout.prefix);
        // For "PONG " with 13 this gives 12, 13 or 14.
        const int length = layout.length - 1 + below(3);
        while (s.size() < length)
            s += fieldChar();
        return s.left(length);
    }

    // A seed line drowned in noise, with a stretch of field characters.
    QString veryLong()
    {
        QString s = QString::fromLatin1(kSeeds[below(int(std::size(kSeeds)))]);
        for (int n = below(200); n > 0; --n)
            s += fieldChar();
        return s + randomBytes(10000 + below(90000));
    }

    // Of ten draws two give pure noise of 0 to 80 bytes, three a line near a layout's length and
    // five a mutated seed. The very long lines are left to the test loop, since they cost far
    // more.
    QString next()
    {
        switch (below(10)) {
        case 0:
        case 1: return randomBytes(below(81));
        case 2:
        case 3:
        case 4: return aroundLayoutLength();
        default: return mutated();
        }
    }

private:
    std::mt19937 m_rng;
};

// Restates the trimming rule apart from TrimReply, so that the check does not lean on the code it
// tests: everything up to the blank, and 0x7F to 0x9F.
bool isTrimmedChar(QChar c)
{
    return c.unicode() <= 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Counts what the readers accepted. A line is read trimmed and untrimmed, so it can count twice;
// signalLevel counts the part of signal that carried a level.
struct Reached {
    int signal = 0, signalLevel = 0, pong = 0, myAddress = 0, device = 0, link = 0;
    int addressTable = 0, linkMap = 0, mapped = 0;
};

QByteArray describe(const QString& line)
{
    // QTest::toString returns an array made with new[] that the caller must free, hence the array
    // form of the pointer.
    const std::unique_ptr<char[]> text(QTest::toString(line.left(120)));
    return QByteArray(text.get()) + (line.size() > 120 ? "…" : "") + " (" +
           QByteArray::number(line.size()) + " characters)";
}

// The description is built only on failure: it is costly and runs in a loop.
#define CHECK(cond, line)                                                                          \
    do {                                                                                           \
        if (!(cond))                                                                               \
            QFAIL((QByteArray(#cond " fails for ") + describe(line)).constData());                 \
    } while (false)

// A failed CHECK records the failure and leaves only this function, so the caller has to ask
// whether the test failed.
void checkLine(const QString& line, Reached& reached)
{
    const QString t = TrimReply(line);
    // front() and back() need at least one character, and a line of blanks trims to nothing.
    if (!t.isEmpty()) {
        CHECK(!isTrimmedChar(t.front()) && !isTrimmedChar(t.back()), line);
        CHECK(line.contains(t), line);
    }
    // Trimming twice must change nothing more, for an empty result as well.
    CHECK(TrimReply(t) == t, line);

    // Readers are also handed the untrimmed line: they must hold up there too.
    for (const QString& s : {t, line}) {
        const ReplyClass cls = Classify(s);
        // The one reader tied to its class both ways: a line classed as Signal must also be
        // readable. For the others, acceptance implies the class but not the reverse.
        if (const auto r = ParseSignal(s)) {
            CHECK(cls == ReplyClass::Signal, s);
            CHECK(r->address.size() <= 17, s);
            // A reply may come without a level, but -100 must never be handed out as one.
            CHECK(!r->level || *r->level != -100, s);
            ++reached.signal;
            reached.signalLevel += r->level.has_value();
        } else {
            CHECK(cls != ReplyClass::Signal, s);
        }
        if (const auto r = ParsePong(s)) {
            CHECK(cls == ReplyClass::Pong, s);
            CHECK(r->dataBits >= 5 && r->dataBits <= 8, s);
            CHECK(r->stopBits == 1 || r->stopBits == 2, s);
            CHECK(r->parity == prNone || r->parity == prOdd || r->parity == prEven, s);
            ++reached.pong;
        }
        if (const auto r = ParseMyAddress(s)) {
            CHECK(cls == ReplyClass::MyAddress && r->size() == 17, s);
            ++reached.myAddress;
        }
        if (const auto r = ParseDevice(s)) {
            CHECK(cls == ReplyClass::Device, s);
            CHECK(r->row >= 0 && r->row <= 99, s);
            CHECK(r->caption.size() == 2 && r->address.size() == 17, s);
            ++reached.device;
        }
        if (const auto r = ParseLink(s)) {
            CHECK(cls == ReplyClass::Link, s);
            CHECK(r->row >= 0 && r->row <= 99, s);
            ++reached.link;
        }
        // This reader and the link map's share the class NetNumber, so the class alone does not
        // tell which row layout a line has.
        if (const auto r = ParseAddressTableRow(s)) {
            CHECK(cls == ReplyClass::NetNumber, s);
            CHECK(r->row >= 0 && r->row <= 99, s);
            CHECK(r->caption.size() == 2 && r->address.size() == 17, s);
            ++reached.addressTable;
        }
        if (const auto r = ParseLinkMapRow(s)) {
            CHECK(cls == ReplyClass::NetNumber, s);
            CHECK(r->row >= 0 && r->row <= 99, s);
            // -9 to 99 is the span of a number written in two characters, sign included.
            CHECK(r->state >= -9 && r->state <= 99, s);
            ++reached.linkMap;
        }
        if (ParseMapped(s)) {
            CHECK(cls == ReplyClass::NetStatus, s);
            ++reached.mapped;
        }
    }
}

} // namespace

class TestProtocolFuzz : public QObject {
    Q_OBJECT
private slots:
    void randomLines_data();
    void randomLines();
};

void TestProtocolFuzz::randomLines_data()
{
    QTest::addColumn<quint32>("seed");
    // The u suffix is needed: Qt Test checks each value against the column's type, and quint32 is
    // unsigned.
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 540") << 540u;
    QTest::newRow("seed 20240117") << 20240117u;
    QTest::newRow("seed 0xC0FFEE") << 0xC0FFEEu;
}

void TestProtocolFuzz::randomLines()
{
    QFETCH(quint32, seed);
    Generator gen(seed);

    Reached reached;
    // Of the 300000 lines per seed, 30 are very long ones, beginning with the first.
    for (int i = 0; i < 300000; ++i) {
        const QString line = i % 10000 == 0 ? gen.veryLong() : gen.next();
        checkLine(line, reached);
        // Stops at the first bad line; otherwise the loop would go on after the failure and bury
        // it under more.
        if (QTest::currentTestFailed())
            return;
    }
    // The generator has to get past the field checks, or the readers' inner
    // paths were never run.
    QVERIFY(reached.signal > 0 && reached.signalLevel > 0);
    QVERIFY(reached.pong > 0);
    QVERIFY(reached.myAddress > 0);
    QVERIFY(reached.device > 0);
    QVERIFY(reached.link > 0);
    QVERIFY(reached.addressTable > 0);
    QVERIFY(reached.linkMap > 0);
    QVERIFY(reached.mapped > 0);
    qDebug("signal %d (level %d), pong %d, my address %d, device %d, link %d, table %d, map %d, "
           "mapped %d",
           reached.signal, reached.signalLevel, reached.pong, reached.myAddress, reached.device,
           reached.link, reached.addressTable, reached.linkMap, reached.mapped);
}

// The functions under test work on plain strings, so no application object is created.
QTEST_APPLESS_MAIN(TestProtocolFuzz)
#include "tst_protocol_fuzz.moc"
