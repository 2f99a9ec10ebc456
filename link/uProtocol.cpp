/*
 * Builds command lines for the base and takes its reply lines apart, without keeping any state.
 * Classify() names a reply's class by its prefix, and the Parse functions then cut the fields out
 * by fixed columns or by blanks. Each parser tests the prefix again and gives nullopt when the
 * line does not fit. They expect the output of TrimReply(), since several compare the exact length
 * and count columns from the first character.
 */
#include "link/uProtocol.h"

#include "link/uLineSettings.h"

#include <limits>

namespace Protocol {

namespace {

// Covers the control characters, the blank, DEL and the C1 range up to U+009F. A no-break space
// (U+00A0) is kept.
bool isTrimmed(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || (u >= 0x7F && u <= 0x9F);
}

char16_t asciiLower(char16_t u) { return u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u; }

// The prefixes are plain ASCII, so folding ASCII letters is all the case
// rule needs; a full Unicode fold would let characters such as U+017F
// (long s) pass for "s".
bool startsWithNoCase(QStringView line, QLatin1String prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (asciiLower(line[i].unicode()) != asciiLower(char16_t(uchar(prefix[i].toLatin1()))))
            return false;
    return true;
}

bool equalsNoCase(QStringView line, QLatin1String text)
{
    return line.size() == text.size() && startsWithNoCase(line, text);
}

// Field `pos` (from 1) of `len` characters; shorter or empty past the end.
QStringView field(const QString& line, qsizetype pos, qsizetype len = -1)
{
    const QStringView v(line);
    const qsizetype from = pos - 1;
    // A line too short for a field gives an empty view, which ReadInteger() then refuses.
    if (from >= v.size())
        return {};
    return len < 0 ? v.mid(from) : v.mid(from, len);
}

constexpr QLatin1String kSignal{"RSSI "};
constexpr QLatin1String kBanner{"Zarit"};
constexpr QLatin1String kSetLineParamsOk{"SET_COMM_PAR_OK"};
constexpr QLatin1String kPong{"PONG "};
constexpr QLatin1String kMyAddress{"My address is "};
constexpr QLatin1String kDevice{"Device"};
constexpr QLatin1String kLink{"LNK_"};
constexpr QLatin1String kEnd{"End."};
constexpr QLatin1String kNetNumber{"Net number:"};
constexpr QLatin1String kEndAddressTable{"END_GETADT"};
constexpr QLatin1String kEndLinkMap{"END_GETMAP"};
constexpr QLatin1String kStatus[] = {QLatin1String("Started"), QLatin1String("Configured"),
                                     QLatin1String("Mapped"), QLatin1String("Linked")};
constexpr QLatin1String kMapped{"Mapped"};
constexpr QLatin1String kEndState{"END_STATE"};

// Line lengths follow from the columns: "My address is " has 14 characters and the address 17,
// which makes 31. A device line has its address from column 12, so 11 + 17 = 28; an address table
// row has it from column 29, so 28 + 17 = 45.
constexpr qsizetype kAddressLength = 17;
constexpr qsizetype kMyAddressLength = 31;
constexpr qsizetype kDeviceLength = 28;
constexpr qsizetype kAddressTableLength = 45;
constexpr qsizetype kLinkMapLength = 34;
constexpr qsizetype kMappedLength = 9;
constexpr int kNoLinkLevel = -100;

} // namespace

// Indices 0, 0, 1, 2 give "SET_COMM_PAR 4800 007 EVEN 002". An index outside its list, such as -1,
// leaves that part empty and the line is still returned.
QString ComposeSetCommPar(int baudIndex, int dataIndex, int stopIndex, int parityIndex)
{
    const auto textAt = [](const QStringList& items, int index) {
        return index >= 0 && index < items.size() ? items.at(index) : QString();
    };
    static const char* const kParityWords[] = {" NONE", " ODD", " EVEN"};

    QString line = QStringLiteral("SET_COMM_PAR ");
    line += textAt(LineSettings::BaudRateItems(), baudIndex);
    line += QLatin1String(" 00");
    // Takes only the digit of "7  бит"; the rest is for display.
    line += textAt(LineSettings::DataBitsItems(), dataIndex).left(1);
    if (parityIndex >= 0 && parityIndex < 3)
        line += QLatin1String(kParityWords[parityIndex]);
    line += QLatin1String(" 00");
    line += textAt(LineSettings::StopBitsItems(), stopIndex);
    return line;
}

QString ComposeSignalRequest(int n) { return QStringLiteral("SEND RSSI ") + QString::number(n); }

QString ComposeDirect(const QString& text) { return QStringLiteral("SEND ") + text; }

QString TrimReply(const QString& line)
{
    // A line made only of trimmed characters ends with begin equal to end and gives an empty
    // string.
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isTrimmed(line[begin]))
        ++begin;
    while (end > begin && isTrimmed(line[end - 1]))
        --end;
    return begin == 0 && end == line.size() ? line : line.mid(begin, end - begin);
}

// No prefix here is the beginning of another, so the order of the tests does not change the
// result. Keep that in mind when adding one: a prefix that begins another must be tested after it.
ReplyClass Classify(const QString& trimmed)
{
    const QStringView s(trimmed);
    if (startsWithNoCase(s, kSignal))
        return ReplyClass::Signal;
    if (startsWithNoCase(s, kBanner))
        return ReplyClass::Banner;
    // Compared as a whole line: with text after it, the reply is classed as None.
    if (equalsNoCase(s, kSetLineParamsOk))
        return ReplyClass::SetLineParamsOk;
    if (startsWithNoCase(s, kPong))
        return ReplyClass::Pong;
    if (startsWithNoCase(s, kMyAddress))
        return ReplyClass::MyAddress;
    if (startsWithNoCase(s, kDevice))
        return ReplyClass::Device;
    if (startsWithNoCase(s, kLink))
        return ReplyClass::Link;
    // The dot in "End." keeps this apart from END_GETADT, END_GETMAP and END_STATE, which match
    // its first three letters once case is ignored.
    if (startsWithNoCase(s, kEnd))
        return ReplyClass::End;
    // Address table rows and link map rows share this class; their parsers tell them apart by
    // length, 45 against 34.
    if (startsWithNoCase(s, kNetNumber))
        return ReplyClass::NetNumber;
    if (startsWithNoCase(s, kEndAddressTable))
        return ReplyClass::EndAddressTable;
    if (startsWithNoCase(s, kEndLinkMap))
        return ReplyClass::EndLinkMap;
    for (const QLatin1String& status : kStatus)
        if (startsWithNoCase(s, status))
            return ReplyClass::NetStatus;
    if (startsWithNoCase(s, kEndState))
        return ReplyClass::EndState;
    return ReplyClass::None;
}

// Reads a strict decimal number: leading blanks and one sign are accepted, but anything after the
// digits is not. " -65" gives -65, while "7 ", "-" and an empty field give nullopt.
std::optional<int> ReadInteger(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && field[i] == u' ')
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        negative = field[i] == u'-';
        ++i;
    }
    if (i == field.size())
        return std::nullopt;
    // Accumulated as a negative number so that INT_MIN fits.
    constexpr int kMin = std::numeric_limits<int>::min();
    int value = 0;
    for (; i < field.size(); ++i) {
        const char16_t u = field[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const int digit = u - '0';
        // Tests for overflow before it can happen. At value -214748364, digit 8 gives the limit
        // -214748364 and passes, reaching INT_MIN; digit 9 gives the limit -214748363 and is
        // refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 2147483648 without a minus has no int value, and negating INT_MIN would be undefined
        // behaviour.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<int> ReadRowNumber(QStringView field)
{
    const std::optional<int> n = ReadInteger(field);
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

// The address takes columns 6 to 22 and the level starts at column 24. A level of "D", of -100 or
// one that is no number leaves level empty, but the reply still counts, so the caller learns that
// this address has no link level.
std::optional<SignalReply> ParseSignal(const QString& trimmed)
{
    if (!startsWithNoCase(trimmed, kSignal))
        return std::nullopt;
    SignalReply reply;
    reply.address = field(trimmed, 6, kAddressLength).toString();
    const QStringView levelText = field(trimmed, 24);
    if (levelText != u"D") {
        const std::optional<int> level = ReadInteger(levelText);
        if (level && *level != kNoLinkLevel)
            reply.level = level;
    }
    return reply;
}

// For "PONG 7 EVEN 2" the rest is "7 EVEN 2" with blanks at 1 and 6, which gives 7 data bits,
// prEven and 2 stop bits. Exactly one blank may stand between the words: with two after the 7, the
// parity word is empty and "EVEN 2" fails as a number.
std::optional<PongReply> ParsePong(const QString& trimmed)
{
    if (!startsWithNoCase(trimmed, kPong))
        return std::nullopt;
    const QStringView rest = field(trimmed, 6);
    const qsizetype blank1 = rest.indexOf(u' ');
    if (blank1 < 0)
        return std::nullopt;
    const qsizetype blank2 = rest.indexOf(u' ', blank1 + 1);
    if (blank2 < 0)
        return std::nullopt;

    const std::optional<int> dataBits = ReadInteger(rest.left(blank1));
    const QStringView parityWord = rest.mid(blank1 + 1, blank2 - blank1 - 1);
    const std::optional<int> stopBits = ReadInteger(rest.mid(blank2 + 1));
    if (!dataBits || *dataBits < 5 || *dataBits > 8)
        return std::nullopt;
    if (!stopBits || (*stopBits != 1 && *stopBits != 2))
        return std::nullopt;

    // A parity word other than ODD or EVEN in capitals leaves prNone and does not refuse the line.
    PongReply reply{*dataBits, prNone, *stopBits};
    if (parityWord == u"ODD")
        reply.parity = prOdd;
    else if (parityWord == u"EVEN")
        reply.parity = prEven;
    return reply;
}

std::optional<QString> ParseMyAddress(const QString& trimmed)
{
    if (trimmed.size() != kMyAddressLength || !startsWithNoCase(trimmed, kMyAddress))
        return std::nullopt;
    return field(trimmed, 15, kAddressLength).toString();
}

std::optional<RowAddress> ParseDevice(const QString& trimmed)
{
    if (trimmed.size() != kDeviceLength || !startsWithNoCase(trimmed, kDevice))
        return std::nullopt;
    const QStringView rowField = field(trimmed, 8, 2);
    const std::optional<int> row = ReadRowNumber(rowField);
    if (!row)
        return std::nullopt;
    // The row is returned both as a number and as the two characters received, so " 3" gives 3 and
    // keeps its blank in the text.
    return RowAddress{*row, rowField.toString(), field(trimmed, 12, kAddressLength).toString()};
}

std::optional<RowAddress> ParseAddressTableRow(const QString& trimmed)
{
    // The length is what keeps link map rows out, as they begin with the same prefix.
    if (trimmed.size() != kAddressTableLength || !startsWithNoCase(trimmed, kNetNumber))
        return std::nullopt;
    const QStringView rowField = field(trimmed, 12, 2);
    const std::optional<int> row = ReadRowNumber(rowField);
    if (!row)
        return std::nullopt;
    return RowAddress{*row, rowField.toString(), field(trimmed, 29, kAddressLength).toString()};
}

QString LinkStatusText(LinkStatus status)
{
    switch (status) {
    case LinkStatus::AuthError: return QStringLiteral("ошибка");
    case LinkStatus::NotVisible: return QStringLiteral("нет связи");
    case LinkStatus::Ok: return QStringLiteral("OK");
    // With no default branch, a compiler can warn when a new status is not handled here.
    case LinkStatus::Unknown: break;
    }
    return QString();
}

// Exactly two characters must follow the first blank: "LNK_OK 03" gives row 3 and Ok, "LNK_OK 3"
// is refused. A status word not listed below still gives a reply, with status Unknown.
std::optional<LinkReply> ParseLink(const QString& trimmed)
{
    if (!startsWithNoCase(trimmed, kLink))
        return std::nullopt;
    const qsizetype blank = trimmed.indexOf(u' ');
    if (blank < 0 || trimmed.size() - blank - 1 != 2)
        return std::nullopt;
    const std::optional<int> row = ReadRowNumber(QStringView(trimmed).mid(blank + 1));
    if (!row)
        return std::nullopt;

    // No known prefix contains a blank, so testing the whole line is the
    // same as testing the status word.
    LinkStatus status = LinkStatus::Unknown;
    if (startsWithNoCase(trimmed, QLatin1String("LNK_AUTH_ERROR")))
        status = LinkStatus::AuthError;
    else if (startsWithNoCase(trimmed, QLatin1String("LNK_NOT_VISIBLE")))
        status = LinkStatus::NotVisible;
    else if (startsWithNoCase(trimmed, QLatin1String("LNK_OK")))
        status = LinkStatus::Ok;
    return LinkReply{*row, status};
}

std::optional<LinkMapRow> ParseLinkMapRow(const QString& trimmed)
{
    if (trimmed.size() != kLinkMapLength || !startsWithNoCase(trimmed, kNetNumber))
        return std::nullopt;
    // The state may be negative, the row may not; if either cannot be read, the whole line is
    // dropped.
    const std::optional<int> state = ReadInteger(field(trimmed, 20, 2));
    const std::optional<int> row = ReadRowNumber(field(trimmed, 33, 2));
    if (!state || !row)
        return std::nullopt;
    return LinkMapRow{*row, *state};
}

// Only the prefix, the length of 9 and the last character count; the two characters between are
// not checked. A bare "Mapped" has 6 characters and gives nullopt, though Classify() calls it
// NetStatus.
std::optional<bool> ParseMapped(const QString& trimmed)
{
    if (trimmed.size() != kMappedLength || !startsWithNoCase(trimmed, kMapped))
        return std::nullopt;
    const QChar last = trimmed.back();
    if (last == u'1')
        return true;
    if (last == u'0')
        return false;
    return std::nullopt;
}

} // namespace Protocol
