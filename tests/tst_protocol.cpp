// The device protocol: command lines as they go on the wire, recognition of
// reply lines, and the field rules that make a reply line count or not.

#include "ReplyLines.h"
#include "link/uCommand.h"
#include "link/uProtocol.h"

#include <QtTest>

using namespace Protocol;

// Table-driven tests that fix, example by example, which text a command is composed into and which
// reply text is accepted, with the values read from it. A slot ending in _data fills rows, and the
// slot of the same name without that ending runs once per row, fetches the columns by name and
// compares. Raw text goes through trimming before it is classified, while the field parsers get
// their lines directly. No mutable state is shared, so the tests do not depend on their order. The
// metatype declarations let the protocol's own types serve as column types.
Q_DECLARE_METATYPE(Protocol::ReplyClass)
Q_DECLARE_METATYPE(Protocol::LinkStatus)
Q_DECLARE_METATYPE(TParityBits)

namespace {

// The letters come in both cases, so a parser that folded the address would fail the exact
// comparisons. Cut to 16 characters or extended to 18, it yields lines one short of and one beyond
// a fixed layout.
const QString kAddr = QStringLiteral("0123456789abcDEF0"); // 17 characters

// The row is text rather than a number, so tables can ask for malformed fields such as "A1", "3 "
// or "-1" in an otherwise regular line.
QString deviceText(const QString& row, const QString& address = kAddr)
{
    return DeviceLine(row, address);
}
QString addressTableText(const QString& row, const QString& address = kAddr)
{
    return AddressTableLine(row, address);
}
// The state comes first and the row second: linkMapText("01", "02") is expected to read back as
// state 1 in row 2. Swapping them would still give a well-formed line, only with the wrong values.
QString linkMapText(const QString& state, const QString& row) { return LinkMapLine(state, row); }

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void wireText_data();
    void wireText();
    void everyWireByteRoundTrips();

    void composeSetCommPar_data();
    void composeSetCommPar();
    void composeOtherCommands();

    void trimReply_data();
    void trimReply();
    void classify_data();
    void classify();

    void integerFields_data();
    void integerFields();

    void signalLine_data();
    void signalLine();
    void pongLine_data();
    void pongLine();
    void myAddressLine_data();
    void myAddressLine();
    void deviceLine_data();
    void deviceLine();
    void linkLine_data();
    void linkLine();
    void netNumberLayouts_data();
    void netNumberLayouts();
    void mappedLine_data();
    void mappedLine();
};

// The wire is code page 1251 on every system, whatever the system's own.
void TestProtocol::wireText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("ascii") << QStringLiteral("AT+VER?") << QByteArray("AT+VER?");
    QTest::newRow("cyrillic") << QStringLiteral("Зарит-540 база")
                              << QByteArray("\xC7\xE0\xF0\xE8\xF2-540 \xE1\xE0\xE7\xE0");
    QTest::newRow("yo, numero, dash") << QStringLiteral("Ёё№—") << QByteArray("\xA8\xB8\xB9\x97");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestProtocol::wireText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QCOMPARE(ToWire(text), wire);
    QCOMPARE(FromWire(wire), text);
}

// Each byte a device may send reads as one character that goes back as the
// same byte (0x98 is the code page's one hole).
void TestProtocol::everyWireByteRoundTrips()
{
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const QByteArray byte(1, char(b));
        const QString text = FromWire(byte);
        QCOMPARE(text.size(), 1);
        QCOMPARE(ToWire(text), byte);
    }
    QCOMPARE(FromWire("\xFF"), QStringLiteral("я"));
}

// The four numbers are positions in selection lists, not the settings themselves: baud index 3
// stands for 19200 and data index 0 for 7 bits. Values must be streamed in the order and with the
// types of the columns.
void TestProtocol::composeSetCommPar_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("line");

    // The text for one stop bit brings its own trailing blank, so this line ends in "001 " while
    // two stop bits end in "002". An editor that strips trailing blanks inside the literal would
    // break the row.
    QTest::newRow("19200 8N1 keeps the blank of one stop bit")
        << 3 << 1 << 0 << 0 << "SET_COMM_PAR 19200 008 NONE 001 ";
    QTest::newRow("4800 7E2") << 0 << 0 << 1 << 2 << "SET_COMM_PAR 4800 007 EVEN 002";
    QTest::newRow("9600 8O1") << 1 << 1 << 0 << 1 << "SET_COMM_PAR 9600 008 ODD 001 ";
    QTest::newRow("115200 7N2") << 6 << 0 << 1 << 0 << "SET_COMM_PAR 115200 007 NONE 002";
    // With nothing selected, each list contributes an empty text and only the fixed parts remain:
    // the command word, its blank and the two "00" groups. Composing still succeeds and reports no
    // error.
    QTest::newRow("lists without a selection") << -1 << -1 << -1 << -1 << "SET_COMM_PAR  00 00";
    // Each index here is the first one past its list, since 6, 1, 1 and 2 are still used as valid
    // indexes in the rows above. It gives the same result as -1.
    QTest::newRow("indexes past the lists") << 7 << 2 << 2 << 3 << "SET_COMM_PAR  00 00";
}

void TestProtocol::composeSetCommPar()
{
    QFETCH(int, baud);
    QFETCH(int, data);
    QFETCH(int, stop);
    QFETCH(int, parity);
    QFETCH(QString, line);
    QCOMPARE(ComposeSetCommPar(baud, data, stop, parity), line);
}

void TestProtocol::composeOtherCommands()
{
    // Counted out for 9600 8N1: 12 for the command word, 1 blank, 4 for the baud rate, 1 blank, 3
    // for "008", 1 blank, 4 for "NONE", 1 blank, 3 for "001" and the final blank make 31.
    QCOMPARE(ComposeSetCommPar(1, 1, 0, 0).size(), 31);
    QCOMPARE(ComposeSignalRequest(0), QStringLiteral("SEND RSSI 0"));
    QCOMPARE(ComposeSignalRequest(12), QStringLiteral("SEND RSSI 12"));
    QCOMPARE(ComposeDirect(QStringLiteral("GETVER")), QStringLiteral("SEND GETVER"));
    // An empty command is not refused; the prefix goes out with its blank and nothing after it.
    QCOMPARE(ComposeDirect(QString()), QStringLiteral("SEND "));
}

void TestProtocol::trimReply_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("trimmed");

    QTest::newRow("blanks and CR") << "  PING \r"
                                   << "PING";
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the E of "End." is one. The explicit length of 9 keeps the closing NUL, at which
    // fromLatin1 would otherwise stop.
    QTest::newRow("C0 controls, DEL") << QString::fromLatin1("\x01\t\x1b"
                                                             "End.\x7f\x00",
                                                             9)
                                      << "End.";
    QTest::newRow("C1 control (undefined windows-1251 byte)") << QString(QChar(0x98)) + "Zarit"
                                                              << "Zarit";
    // Only the ends are trimmed. The \x01 in the middle survives, so a reply damaged inside stays
    // damaged and is not silently repaired.
    QTest::newRow("inner blanks and controls stay") << " My address\x01 is \n"
                                                    << "My address\x01 is";
    QTest::newRow("only blanks") << " \t \r"
                                 << "";
    QTest::newRow("Cyrillic ends stay") << QStringLiteral(" Зарит ") << QStringLiteral("Зарит");
}

void TestProtocol::trimReply()
{
    QFETCH(QString, raw);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimReply(raw), trimmed);
}

// Prefixes match without regard to ASCII case. Where a blank or a colon belongs to the prefix, it
// has to be present. Classification looks at no fields, so "rssi x" is already a signal line
// although it holds no level.
void TestProtocol::classify_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<ReplyClass>("cls");

    // One line per catalogue entry, then the boundaries of each test.
    QTest::newRow("signal") << "RSSI 0123456789ABCDEF0 -45" << ReplyClass::Signal;
    QTest::newRow("banner") << "Zarit-540 v2.1" << ReplyClass::Banner;
    QTest::newRow("set ok") << "SET_COMM_PAR_OK" << ReplyClass::SetLineParamsOk;
    QTest::newRow("pong") << "PONG 8 NONE 1" << ReplyClass::Pong;
    QTest::newRow("my address") << "My address is 0123456789ABCDEF0" << ReplyClass::MyAddress;
    QTest::newRow("device") << deviceText("01") << ReplyClass::Device;
    QTest::newRow("link") << "LNK_OK 01" << ReplyClass::Link;
    QTest::newRow("end") << "End." << ReplyClass::End;
    QTest::newRow("net number") << addressTableText("00") << ReplyClass::NetNumber;
    QTest::newRow("end adt") << "END_GETADT" << ReplyClass::EndAddressTable;
    QTest::newRow("end map") << "END_GETMAP" << ReplyClass::EndLinkMap;
    QTest::newRow("started") << "Started" << ReplyClass::NetStatus;
    QTest::newRow("configured") << "Configured: 1" << ReplyClass::NetStatus;
    QTest::newRow("mapped") << "Mapped: 1" << ReplyClass::NetStatus;
    QTest::newRow("linked") << "Linked 0" << ReplyClass::NetStatus;
    QTest::newRow("end state") << "END_STATE" << ReplyClass::EndState;

    QTest::newRow("set ok lower case, padded")
        << "\tset_comm_par_ok \r" << ReplyClass::SetLineParamsOk;
    // This reply has to match as a whole, unlike the prefix matches: one extra character after it
    // makes the line unknown. Compare "end_state!" below, which still counts.
    QTest::newRow("set ok with a full stop") << "SET_COMM_PAR_OK." << ReplyClass::None;
    QTest::newRow("set ok with inner blank") << "SET_COMM_PAR_OK 1" << ReplyClass::None;
    QTest::newRow("banner upper case") << "ZARIT-540" << ReplyClass::Banner;
    QTest::newRow("signal lower case") << "rssi x" << ReplyClass::Signal;
    QTest::newRow("signal prefix without its blank") << "RSSI" << ReplyClass::None;
    // Trimming runs first and takes away the blank that the signal prefix needs, so what reaches
    // the classifier is the bare "RSSI".
    QTest::newRow("blank trimmed off the prefix") << "RSSI \r" << ReplyClass::None;
    QTest::newRow("pong without blank") << "PONG" << ReplyClass::None;
    QTest::newRow("end without full stop") << "End" << ReplyClass::None;
    QTest::newRow("end of state with more") << "end_state!" << ReplyClass::EndState;
    QTest::newRow("net number without colon") << "Net number 1" << ReplyClass::None;
    QTest::newRow("prefix after leading blanks") << "   Device" << ReplyClass::Device;
    QTest::newRow("prefix not at the start") << "xDevice" << ReplyClass::None;
    // The first letter is the Cyrillic Er, which looks like a Latin P but is a different
    // character.
    QTest::newRow("Cyrillic look-alike") << QStringLiteral("РONG 8 NONE 1") << ReplyClass::None;
    // The third letter is the long s, U+017F, which Unicode case folding turns into an ordinary s.
    // A comparison with full Unicode folding would therefore accept this line as a signal.
    QTest::newRow("only ASCII letters fold") << QStringLiteral("RSſI 1") << ReplyClass::None;
    QTest::newRow("empty") << "" << ReplyClass::None;
    QTest::newRow("command echo") << "GETVER" << ReplyClass::None;
}

void TestProtocol::classify()
{
    QFETCH(QString, raw);
    QFETCH(ReplyClass, cls);
    // The trimmed text is what gets classified, so the padded rows test both functions together.
    QCOMPARE(Classify(TrimReply(raw)), cls);
}

// One table serves both number readers. Where isInteger is false, the value column is only a
// placeholder and is not compared.
void TestProtocol::integerFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << "42" << true << 42;
    QTest::newRow("leading zero") << "07" << true << 7;
    QTest::newRow("leading blank") << " 5" << true << 5;
    QTest::newRow("plus") << "+3" << true << 3;
    QTest::newRow("minus") << "-3" << true << -3;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // The minimum is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign is applied only after the literal has been given its type.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("above int max") << "2147483648" << false << 0;
    QTest::newRow("below int min") << "-2147483649" << false << 0;
    // Forty nines overflow any built-in integer type, so the reader has to notice the overflow
    // while it reads and not wrap around to some value that fits.
    QTest::newRow("very long") << QString(40, u'9') << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks") << "  " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    // Blanks are accepted in front of the number but not behind it. The row fields further down
    // inherit this: " 3" is row 3, while "3 " is void.
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("letter and digit") << "A1" << false << 0;
    QTest::newRow("hex") << "0x1" << false << 0;
    QTest::newRow("Pascal hex") << "$1" << false << 0;
    QTest::newRow("tab is no blank") << "\t5" << false << 0;
    // U+0663 is the Arabic-Indic digit three. Unicode calls it a digit, but only 0 to 9 count
    // here.
    QTest::newRow("non-ASCII digit") << QString(QChar(0x0663)) << false << 0;
}

void TestProtocol::integerFields()
{
    QFETCH(QString, text);
    QFETCH(bool, isInteger);
    QFETCH(int, value);

    const std::optional<int> n = ReadInteger(text);
    QCOMPARE(n.has_value(), isInteger);
    if (n)
        QCOMPARE(*n, value);
    const std::optional<int> row = ReadRowNumber(text);
    // A row number follows the integer rules and must also not be negative: "-3" is an integer but
    // no row, while "-0" reads as 0 and passes as row 0.
    QCOMPARE(row.has_value(), isInteger && value >= 0);
    if (row)
        QCOMPARE(*row, value);
}

// A signal line needs only its prefix to yield a reply. A missing or unreadable level leaves the
// level empty but keeps the address, so hasLevel false does not mean the line was refused.
void TestProtocol::signalLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("hasLevel");
    QTest::addColumn<int>("level");

    const QString head = QStringLiteral("RSSI ") + kAddr;
    QTest::newRow("level") << head + " -45" << kAddr << true << -45;
    QTest::newRow("zero") << head + " 0" << kAddr << true << 0;
    QTest::newRow("positive with sign") << head + " +5" << kAddr << true << 5;
    QTest::newRow("-99 is a level") << head + " -99" << kAddr << true << -99;
    QTest::newRow("-101 is a level") << head + " -101" << kAddr << true << -101;
    // The prefix takes 5 characters and the address 17, so the address ends at position 22.
    // Position 23 is skipped whatever it holds, and the level is read from position 24 to the end:
    // "x-12" gives -12.
    QTest::newRow("position 23 is not read") << head + "x-12" << kAddr << true << -12;
    QTest::newRow("blanks before the level") << head + "   -7" << kAddr << true << -7;
    QTest::newRow("D") << head + " D" << kAddr << false << 0;
    QTest::newRow("lower-case d") << head + " d" << kAddr << false << 0;
    // Exactly -100 stands for no level, just as a lone D does. Its neighbours -99 and -101 are
    // ordinary levels, so this is a single special value and not a lower limit.
    QTest::newRow("-100") << head + " -100" << kAddr << false << 0;
    QTest::newRow("no level") << head << kAddr << false << 0;
    QTest::newRow("not an integer") << head + " -4x" << kAddr << false << 0;
    QTest::newRow("D with more") << head + " DB" << kAddr << false << 0;
    QTest::newRow("overflowing level") << head + " -2147483649" << kAddr << false << 0;
    QTest::newRow("lower-case prefix") << "rssi " + kAddr + " -3" << kAddr << true << -3;
    // The address is whatever is left after the prefix, up to 17 characters; a short one is
    // returned as it is.
    QTest::newRow("short address") << "RSSI abc"
                                   << "abc" << false << 0;
}

void TestProtocol::signalLine()
{
    QFETCH(QString, line);
    QFETCH(QString, address);
    QFETCH(bool, hasLevel);
    QFETCH(int, level);

    const std::optional<SignalReply> reply = ParseSignal(line);
    QVERIFY(reply);
    QCOMPARE(reply->address, address);
    QCOMPARE(reply->level.has_value(), hasLevel);
    // The level can be read here because QCOMPARE leaves the function on a mismatch: once the line
    // above has passed, hasLevel says exactly whether the optional is filled.
    if (hasLevel)
        QCOMPARE(*reply->level, level);
}

// The line is cut at its blanks, not at fixed positions. The first field after the prefix is the
// data bits, the next the parity word, and all the rest is the stop bits. Data bits must be 5 to 8
// and stop bits 1 or 2, or the whole reply is void.
void TestProtocol::pongLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<int>("stopBits");

    QTest::newRow("8 NONE 1") << "PONG 8 NONE 1" << true << 8 << prNone << 1;
    QTest::newRow("7 EVEN 2") << "PONG 7 EVEN 2" << true << 7 << prEven << 2;
    QTest::newRow("8 ODD 1") << "PONG 8 ODD 1" << true << 8 << prOdd << 1;
    QTest::newRow("5 data bits") << "PONG 5 EVEN 1" << true << 5 << prEven << 1;
    // The parity word is compared with its case, unlike the prefix. Any word other than the known
    // ones reads as no parity and does not void the line, so "odd" gives prNone and not prOdd.
    QTest::newRow("parity word keeps its case") << "PONG 8 odd 1" << true << 8 << prNone << 1;
    QTest::newRow("unknown parity word") << "PONG 8 MARK 2" << true << 8 << prNone << 2;
    // Two blanks in a row enclose an empty parity word, which falls under the same rule as an
    // unknown one.
    QTest::newRow("empty parity word") << "PONG 8  1" << true << 8 << prNone << 1;
    // The cut after NONE leaves " 1" for the stop bits, and the integer reader accepts the leading
    // blank. Two rows from the end of this table the rest is "1 2", which is no integer.
    QTest::newRow("stop bits is the rest") << "PONG 8 NONE  1" << true << 8 << prNone << 1;
    QTest::newRow("prefix ignores case") << "pong 7 EVEN 2" << true << 7 << prEven << 2;
    QTest::newRow("3 stop bits") << "PONG 8 NONE 3" << false << 0 << prNone << 0;
    QTest::newRow("9 data bits") << "PONG 9 NONE 1" << false << 0 << prNone << 0;
    QTest::newRow("4 data bits") << "PONG 4 NONE 1" << false << 0 << prNone << 0;
    QTest::newRow("0 stop bits") << "PONG 8 NONE 0" << false << 0 << prNone << 0;
    QTest::newRow("no second blank") << "PONG 8 NONE" << false << 0 << prNone << 0;
    QTest::newRow("no first blank") << "PONG 8" << false << 0 << prNone << 0;
    QTest::newRow("empty data bits") << "PONG  NONE 1" << false << 0 << prNone << 0;
    QTest::newRow("trailing field") << "PONG 8 NONE 1 2" << false << 0 << prNone << 0;
    QTest::newRow("letters") << "PONG x NONE y" << false << 0 << prNone << 0;
}

void TestProtocol::pongLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, dataBits);
    QFETCH(TParityBits, parity);
    QFETCH(int, stopBits);

    const std::optional<PongReply> reply = ParsePong(line);
    QCOMPARE(reply.has_value(), valid);
    // The remaining columns of a refused row hold placeholders, so there is nothing further to
    // compare.
    if (!reply)
        return;
    QCOMPARE(reply->dataBits, dataBits);
    QCOMPARE(reply->parity, parity);
    QCOMPARE(reply->stopBits, stopBits);
}

// The length decides: 14 characters of prefix and 17 of address make 31, and one more or one less
// voids the line. The address characters themselves are not limited to hex digits by any row here.
void TestProtocol::myAddressLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");

    QTest::newRow("31 characters") << "My address is " + kAddr << true;
    QTest::newRow("prefix ignores case") << "MY ADDRESS IS " + kAddr << true;
    QTest::newRow("30 characters") << "My address is " + kAddr.left(16) << false;
    QTest::newRow("32 characters") << "My address is " + kAddr + "1" << false;
}

void TestProtocol::myAddressLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);

    const std::optional<QString> address = ParseMyAddress(line);
    QCOMPARE(address.has_value(), valid);
    // The exact comparison also shows that the case of the address is kept.
    if (address)
        QCOMPARE(*address, kAddr);
}

// A device line counts only at exactly 28 characters with a two-character row field. The row is
// returned twice, as a number and as the caption in its received form, so " 3" keeps its blank.
void TestProtocol::deviceLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("caption");

    QTest::newRow("row 3") << deviceText("03") << true << 3 << "03";
    QTest::newRow("caption as received") << deviceText(" 3") << true << 3 << " 3";
    QTest::newRow("row 0") << deviceText("00") << true << 0 << "00";
    QTest::newRow("row 99") << deviceText("99") << true << 99 << "99";
    // toUpper changes the address along with the prefix, which is why the test compares addresses
    // without regard to case.
    QTest::newRow("prefix ignores case") << deviceText("01").toUpper() << true << 1 << "01";
    QTest::newRow("27 characters") << deviceText("03", kAddr.left(16)) << false << 0 << "";
    QTest::newRow("29 characters") << deviceText("03", kAddr + "0") << false << 0 << "";
    QTest::newRow("letter and digit") << deviceText("A1") << false << 0 << "";
    QTest::newRow("negative") << deviceText("-1") << false << 0 << "";
    QTest::newRow("digit and blank") << deviceText("3 ") << false << 0 << "";
}

void TestProtocol::deviceLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, row);
    QFETCH(QString, caption);

    const std::optional<RowAddress> reply = ParseDevice(line);
    QCOMPARE(reply.has_value(), valid);
    if (!reply)
        return;
    QCOMPARE(reply->row, row);
    QCOMPARE(reply->caption, caption);
    QCOMPARE(reply->address.toUpper(), kAddr.toUpper());
}

// The line is split at its first blank: the status is before it, and what follows must be exactly
// two characters forming a row number.
void TestProtocol::linkLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("row");
    QTest::addColumn<LinkStatus>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("auth error") << "LNK_AUTH_ERROR 01" << true << 1 << LinkStatus::AuthError
                                << QStringLiteral("ошибка");
    QTest::newRow("not visible") << "LNK_NOT_VISIBLE 02" << true << 2 << LinkStatus::NotVisible
                                 << QStringLiteral("нет связи");
    QTest::newRow("ok") << "LNK_OK 03" << true << 3 << LinkStatus::Ok << "OK";
    // The status is matched by its beginning, so "LNK_OKAY" still counts as Ok.
    QTest::newRow("status by prefix") << "LNK_OKAY 04" << true << 4 << LinkStatus::Ok << "OK";
    QTest::newRow("status ignores case") << "lnk_not_visible 05" << true << 5
                                         << LinkStatus::NotVisible << QStringLiteral("нет связи");
    // An unknown status does not void the line. The row stays usable, and the status text is
    // empty.
    QTest::newRow("unknown status") << "LNK_BUSY 06" << true << 6 << LinkStatus::Unknown << "";
    QTest::newRow("bare prefix as status") << "LNK_ 07" << true << 7 << LinkStatus::Unknown << "";
    // After the first blank the rest is " 8", two characters that read as 8. "LNK_OK 1" leaves
    // just one character and is refused.
    QTest::newRow("blank-padded row") << "LNK_OK  8" << true << 8 << LinkStatus::Ok << "OK";
    QTest::newRow("one character") << "LNK_OK 1" << false << 0 << LinkStatus::Unknown << "";
    QTest::newRow("three characters") << "LNK_OK 001" << false << 0 << LinkStatus::Unknown << "";
    QTest::newRow("no blank") << "LNK_OK01" << false << 0 << LinkStatus::Unknown << "";
    QTest::newRow("second blank") << "LNK_OK 0 1" << false << 0 << LinkStatus::Unknown << "";
    QTest::newRow("negative row") << "LNK_OK -1" << false << 0 << LinkStatus::Unknown << "";
    QTest::newRow("not a number") << "LNK_OK ab" << false << 0 << LinkStatus::Unknown << "";
}

void TestProtocol::linkLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, row);
    QFETCH(LinkStatus, status);
    QFETCH(QString, text);

    const std::optional<LinkReply> reply = ParseLink(line);
    QCOMPARE(reply.has_value(), valid);
    if (!reply)
        return;
    QCOMPARE(reply->row, row);
    QCOMPARE(reply->status, status);
    QCOMPARE(LinkStatusText(reply->status), text);
}

// Both layouts share the prefix "Net number:" and differ in length, 45 characters for the table
// and 34 for the map. Every row is given to both parsers, which shows that neither accepts a line
// of the other.
void TestProtocol::netNumberLayouts_data()
{
    // A line is read by the layout of the pending command; each parser
    // stands for one of them.
    QTest::addColumn<QString>("line");
    // The marker -1 cannot clash with a real result, because row numbers are never negative.
    QTest::addColumn<int>("tableRow"); // -1: void as an address-table row
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("mapRow"); // -1: void as a link-map row
    QTest::addColumn<int>("mapState");

    QTest::newRow("table row 0") << addressTableText("00") << 0 << "00" << -1 << 0;
    QTest::newRow("table row 12") << addressTableText("12") << 12 << "12" << -1 << 0;
    QTest::newRow("table row blank-padded") << addressTableText(" 4") << 4 << " 4" << -1 << 0;
    QTest::newRow("table 44 characters")
        << addressTableText("01", kAddr.left(16)) << -1 << "" << -1 << 0;
    QTest::newRow("table 46 characters")
        << addressTableText("01", kAddr + "0") << -1 << "" << -1 << 0;
    QTest::newRow("table negative row") << addressTableText("-1") << -1 << "" << -1 << 0;

    QTest::newRow("map state 1") << linkMapText("01", "02") << -1 << "" << 2 << 1;
    QTest::newRow("map state 0") << linkMapText(" 0", "03") << -1 << "" << 3 << 0;
    QTest::newRow("map other state") << linkMapText("07", "04") << -1 << "" << 4 << 7;
    // A state may be negative while a row may not. So -1 in the mapState column can be a real
    // value, and only mapRow tells whether the line counts.
    QTest::newRow("map negative state") << linkMapText("-1", "05") << -1 << "" << 5 << -1;
    // An unreadable state voids the entire row, even though the row number 05 is fine.
    QTest::newRow("map state not a number") << linkMapText("x1", "05") << -1 << "" << -1 << 0;
    QTest::newRow("map negative row") << linkMapText("01", "-5") << -1 << "" << -1 << 0;
    QTest::newRow("map 33 characters") << linkMapText("01", "5") << -1 << "" << -1 << 0;
    QTest::newRow("map 35 characters") << linkMapText("01", "005") << -1 << "" << -1 << 0;
}

void TestProtocol::netNumberLayouts()
{
    QFETCH(QString, line);
    QFETCH(int, tableRow);
    QFETCH(QString, caption);
    QFETCH(int, mapRow);
    QFETCH(int, mapState);

    const std::optional<RowAddress> table = ParseAddressTableRow(line);
    QCOMPARE(table.has_value(), tableRow >= 0);
    if (table) {
        QCOMPARE(table->row, tableRow);
        QCOMPARE(table->caption, caption);
        QCOMPARE(table->address, kAddr);
    }
    const std::optional<LinkMapRow> map = ParseLinkMapRow(line);
    QCOMPARE(map.has_value(), mapRow >= 0);
    if (map) {
        QCOMPARE(map->row, mapRow);
        QCOMPARE(map->state, mapState);
    }
}

// The line must have exactly 9 characters, and the last one decides: 1 gives true, 0 gives false,
// anything else gives no result.
void TestProtocol::mappedLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("mapped"); // -1: nothing to show

    QTest::newRow("holds a map") << "Mapped: 1" << 1;
    QTest::newRow("holds none") << "Mapped: 0" << 0;
    // The two characters between the word and the digit are not checked, so two blanks pass in
    // place of the colon and blank.
    QTest::newRow("prefix ignores case") << "MAPPED  1" << 1;
    QTest::newRow("other character") << "Mapped: 2" << -1;
    QTest::newRow("8 characters") << "Mapped 1" << -1;
    QTest::newRow("10 characters") << "Mapped:  1" << -1;
    QTest::newRow("other status line") << "Linked: 1" << -1;
}

void TestProtocol::mappedLine()
{
    QFETCH(QString, line);
    QFETCH(int, mapped);

    const std::optional<bool> reply = ParseMapped(line);
    // An empty optional and a false one are different answers: "Mapped: 0" yields a filled
    // optional holding false.
    QCOMPARE(reply.has_value(), mapped >= 0);
    if (reply)
        QCOMPARE(int(*reply), mapped);
}

// No application object is created, as the tested functions work on strings alone. The moc include
// has to follow, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
