#pragma once
// The wire protocol of the base device: the command lines we write and the
// reply lines we recognise. Pure text work, no port and no widgets: the
// receiver decodes the single-byte wire text and hands every line here.
//
// Every reply reader takes a line already passed through TrimReply, checks
// the line's own prefix (ignoring case) and returns nothing for a line that
// is not its reply or is void by the field rules. Positions in the comments
// count from 1 on the trimmed line.

#include "platform/CPort.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <optional>

namespace Protocol {

// ---- Commands ---------------------------------------------------------------
// Written as they are: the device wants no CR or LF after a command.

inline constexpr QLatin1String CmdGetVer{"GETVER"};
inline constexpr QLatin1String CmdPing{"PING"};
inline constexpr QLatin1String CmdState{"STATE"};
inline constexpr QLatin1String CmdReconf{"RECONF"};
inline constexpr QLatin1String CmdGetAdt{"GETADT"};
inline constexpr QLatin1String CmdGetMap{"GETMAP"};

// "SET_COMM_PAR " from the selected indexes of the four LineSettings lists,
// built from the lists' own texts, e.g. "SET_COMM_PAR 19200 008 NONE 001 "
// (one stop bit leaves a trailing blank, as the list text "1 " has it).
// An index the list does not hold contributes what a list without a
// selection shows, i.e. nothing; the device then rejects the line and the
// command times out rather than setting a mode nobody chose.
QString ComposeSetCommPar(int baudIndex, int dataIndex, int stopIndex, int parityIndex);

// "SEND RSSI n": the signal poll of subscriber row n.
QString ComposeSignalRequest(int n);

// "SEND " + text: direct transmission from the terminal.
QString ComposeDirect(const QString& text);

// ---- Reply lines -------------------------------------------------------------

// Strips leading and trailing blanks and control characters (U+0000–U+0020,
// U+007F and the C1 range U+0080–U+009F).
QString TrimReply(const QString& line);

enum class ReplyClass {
    None,            // no test matched: traced only
    Signal,          // "RSSI "
    Banner,          // "Zarit" — the version banner
    SetLineParamsOk, // "SET_COMM_PAR_OK" as the whole line
    Pong,            // "PONG "
    MyAddress,       // "My address is "
    Device,          // "Device"
    Link,            // "LNK_"
    End,             // "End."
    NetNumber,       // "Net number:" — address-table or link-map row
    EndAddressTable, // "END_GETADT"
    EndLinkMap,      // "END_GETMAP"
    NetStatus,       // "Started", "Configured", "Mapped", "Linked"
    EndState,        // "END_STATE"
};

// Class of a trimmed line: the first matching test in the order above.
// Prefix tests and the whole-line test ignore the case of ASCII letters.
ReplyClass Classify(const QString& trimmed);

// An integer field: optional leading blanks, an optional sign, decimal
// digits and nothing else, within the range of int.
std::optional<int> ReadInteger(QStringView field);
// A row-number field: an integer that is not negative.
std::optional<int> ReadRowNumber(QStringView field);

struct SignalReply {
    QString address;          // positions 6–22, shorter if the line is
    std::optional<int> level; // dB; nothing means no link
};
// "RSSI " line. Never void, so nothing only for a line without the prefix:
// a level of exactly "D", one that is not an integer, is missing, or is
// −100 all mean no link.
std::optional<SignalReply> ParseSignal(const QString& trimmed);

struct PongReply {
    int dataBits;       // 5..8
    TParityBits parity; // prNone, prOdd or prEven
    int stopBits;       // 1 or 2
};
// "PONG <data> <parity> <stop>". The parity word is matched with its case:
// "NONE", "ODD", "EVEN"; any other word reads as no parity.
std::optional<PongReply> ParsePong(const QString& trimmed);

// "My address is " line of exactly 31 characters: the base's address.
std::optional<QString> ParseMyAddress(const QString& trimmed);

// A row named by its number, with the two characters of the number field
// as the device sent them (the table shows those, not the number).
struct RowAddress {
    int row;
    QString caption;
    QString address;
};
// "Device" line of exactly 28 characters: row at 8–9, address at 12–28.
std::optional<RowAddress> ParseDevice(const QString& trimmed);
// "Net number:" line in the address-table layout (read while GETADT is
// pending): exactly 45 characters, row at 12–13, address at 29–45.
std::optional<RowAddress> ParseAddressTableRow(const QString& trimmed);

enum class LinkStatus { Unknown, AuthError, NotVisible, Ok };
// The link column's text for a status: "ошибка", "нет связи", "OK", "".
QString LinkStatusText(LinkStatus status);

struct LinkReply {
    int row;
    LinkStatus status;
};
// "LNK_<status> NN": the status word up to the first blank, then exactly two
// characters of row number. The status is chosen by the word's prefix.
std::optional<LinkReply> ParseLink(const QString& trimmed);

struct LinkMapRow {
    int row;
    int state; // 0 no link, 1 link present; other values are not shown
};
// "Net number:" line in the link-map layout (read while GETMAP is pending):
// exactly 34 characters, state at 20–21, row at 33–34.
std::optional<LinkMapRow> ParseLinkMapRow(const QString& trimmed);

// The nine-character "Mapped" status line: true when its last character is
// "1" (the base holds a network map), false for "0"; nothing otherwise.
std::optional<bool> ParseMapped(const QString& trimmed);

} // namespace Protocol
