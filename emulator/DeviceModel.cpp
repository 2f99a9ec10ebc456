/*
 * Turns the text of one command into reply lines plus the state changes that go with them.
 * respond() strips the line ending, compares the rest exactly and fills a Response, but leaves the
 * line mode and the mapped flag alone. Those change only when the caller passes the Response to
 * apply(), so a caller driving a line chooses the moment, while answer() does both at once.
 * Building a reply can still alter state: with drift on, each level reported advances the random
 * generator and a stored offset.
 */
#include "emulator/DeviceModel.h"

namespace emu {

namespace {

const QByteArray CrLf = "\r\n";

QByteArray line(const QByteArray& text) { return text + CrLf; }

QByteArray twoDigits(int row) { return QByteArray::number(row).rightJustified(2, '0'); }

// The last argument makes leftJustified() cut as well as pad, so the result is 17 characters for
// short, long and empty input alike.
QByteArray fitAddress(const QByteArray& address) { return address.leftJustified(17, ' ', true); }

// The baud rates the firmware can be told to use.
bool isSupportedBaud(int baud)
{
    switch (baud) {
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 38400:
    case 57600:
    case 115200: return true;
    default: return false;
    }
}

// A decimal number with no sign, no blanks and no leading zeros.
std::optional<int> plainNumber(const QByteArray& text, int maxDigits)
{
    // The digit limit also keeps the sum below from overflowing: callers pass at most 6, so the
    // largest value is 999999.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    // A lone "0" passes, since it is a valid index; "01" does not.
    if (text.size() > 1 && text.startsWith('0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QByteArray parityWord(Parity p)
{
    switch (p) {
    case Parity::Odd: return "ODD";
    case Parity::Even: return "EVEN";
    case Parity::None: break;
    }
    return "NONE";
}

qint64 characterTimeNs(const LineMode& mode)
{
    // The start bit is the leading 1. At 4800 7E2 this gives 1 + 7 + 1 + 2 = 11 bits, or 2291666
    // ns with the fraction dropped. A baud of zero or less is counted as 1, which avoids a
    // division by zero.
    const int bits = 1 + mode.dataBits + (mode.parity == Parity::None ? 0 : 1) + mode.stopBits;
    return qint64(bits) * 1000000000LL / qMax(1, mode.baud);
}

QByteArray Response::bytes() const
{
    QByteArray all;
    for (const QByteArray& l : lines)
        all += l;
    return all;
}

DeviceModel::DeviceModel() { setSubscribers(sampleSubscribers(MaxSubscribers)); }

void DeviceModel::setBaseAddress(const QByteArray& address) { m_baseAddress = fitAddress(address); }

void DeviceModel::setSubscribers(const QList<Subscriber>& subscribers)
{
    m_subscribers = subscribers.mid(0, MaxSubscribers);
    for (Subscriber& s : m_subscribers) {
        s.row = qBound(1, s.row, 99);
        s.address = fitAddress(s.address);
    }
    // Must stay as long as m_subscribers, because reportedLevel() uses one index for both lists.
    // Replacing the subscribers therefore also restarts their drift from zero.
    m_driftOffsets = QList<int>(m_subscribers.size(), 0);
}

// Seeding the generator and clearing the offsets together makes a run repeatable: the same seed
// and the same order of level requests give the same levels.
void DeviceModel::setDrift(bool on, quint32 seed)
{
    m_drift = on;
    m_rng.seed(seed);
    m_driftOffsets.fill(0);
}

QList<Subscriber> DeviceModel::sampleSubscribers(int count)
{
    static const int levels[MaxSubscribers] = {-6, -17, -24, -31};
    QList<Subscriber> list;
    // The count is clamped to 0..MaxSubscribers, which also keeps i inside the levels table.
    for (int i = 0; i < qBound(0, count, MaxSubscribers); ++i) {
        Subscriber s;
        s.row = i + 1;
        s.address = "00:1A:2B:3C:4D:" + twoDigits(i + 1);
        s.level = levels[i];
        list.append(s);
    }
    return list;
}

// Only line ends at the tail are removed. Trailing blanks survive, and parseSetCommPar() depends
// on them; a CR or LF in the middle stays too and makes the command unknown.
QByteArray DeviceModel::commandText(const QByteArray& raw)
{
    qsizetype end = raw.size();
    while (end > 0 && (raw[end - 1] == '\r' || raw[end - 1] == '\n'))
        --end;
    return raw.left(end);
}

std::optional<LineMode> DeviceModel::parseSetCommPar(const QByteArray& command)
{
    // SET_COMM_PAR <baud> 00<7|8> <NONE|ODD|EVEN> 00<1 |2>, nothing more or
    // less: the one-stop-bit form keeps its trailing blank.
    static const QByteArray prefix = "SET_COMM_PAR ";
    if (!command.startsWith(prefix))
        return std::nullopt;
    // split() keeps empty fields, so a doubled blank shifts the later fields and the line is
    // refused instead of being read leniently.
    const QList<QByteArray> fields = command.mid(prefix.size()).split(' ');
    // "9600 008 NONE 001 " splits into five fields, the last one empty.
    if (fields.size() < 4)
        return std::nullopt;

    LineMode mode;
    const std::optional<int> baud = plainNumber(fields[0], 6);
    if (!baud || !isSupportedBaud(*baud))
        return std::nullopt;
    mode.baud = *baud;

    if (fields[1] == "007")
        mode.dataBits = 7;
    else if (fields[1] == "008")
        mode.dataBits = 8;
    else
        return std::nullopt;

    if (fields[2] == "NONE")
        mode.parity = Parity::None;
    else if (fields[2] == "ODD")
        mode.parity = Parity::Odd;
    else if (fields[2] == "EVEN")
        mode.parity = Parity::Even;
    else
        return std::nullopt;

    // The field count is part of the check: "001" needs the empty fifth field left by its trailing
    // blank, and "002" must be the last of four. "9600 008 NONE 001" without the blank is refused.
    if (fields.size() == 5 && fields[3] == "001" && fields[4].isEmpty())
        mode.stopBits = 1;
    else if (fields.size() == 4 && fields[3] == "002")
        mode.stopBits = 2;
    else
        return std::nullopt;
    return mode;
}

int DeviceModel::reportedLevel(int index)
{
    const int nominal = m_subscribers[index].level;
    if (!m_drift)
        return nominal;
    // bounded(5) yields 0..4, so a step is -2..2 and the offset wanders within -5..5. The
    // reference writes the new offset back for the next call.
    int& offset = m_driftOffsets[index];
    offset = qBound(-5, offset + int(m_rng.bounded(5)) - 2, 5);
    // The clamp touches only the reported value, not the stored offset: a nominal -97 with offset
    // -5 gives -102 and is reported as -99.
    return qBound(-99, nominal + offset, 0);
}

Response DeviceModel::signalLevel(const QByteArray& indexText)
{
    Response r;
    // The base knows its subscribers' levels only once it has a network.
    const std::optional<int> index = plainNumber(indexText, 3);
    if (!m_mapped || !index || *index >= m_subscribers.size())
        return r;
    const Subscriber& s = m_subscribers[*index];
    // Only a linked subscriber reaches reportedLevel(), so a "D" answer uses up no random number
    // and leaves the drift sequence alone.
    const QByteArray level =
        s.hasLink() ? QByteArray::number(reportedLevel(*index)) : QByteArray("D");
    r.lines << line("RSSI " + s.address + ' ' + level);
    return r;
}

Response DeviceModel::respond(const QByteArray& raw)
{
    const QByteArray command = commandText(raw);
    Response r;

    if (command == "GETVER") {
        r.lines << line(m_banner);
        r.delayMs = m_bannerDelayMs;
    } else if (command == "PING") {
        r.lines << line("PONG " + QByteArray::number(m_mode.dataBits) + ' ' +
                        parityWord(m_mode.parity) + ' ' + QByteArray::number(m_mode.stopBits));
    } else if (command.startsWith("SET_COMM_PAR ")) {
        // A malformed request leaves the Response empty: no line goes out and no mode change is
        // pending.
        if (const std::optional<LineMode> next = parseSetCommPar(command)) {
            r.lines << line("SET_COMM_PAR_OK");
            r.switchTo = next;
        }
    } else if (command == "STATE") {
        int linkedCount = 0;
        if (m_mapped) {
            for (const Subscriber& s : m_subscribers)
                linkedCount += s.hasLink() ? 1 : 0;
        }
        r.lines << line("Started: yes") << line("Configured: yes")
                << line(QByteArray("Mapped: ") + (m_mapped ? '1' : '0'))
                << line("Linked: " + QByteArray::number(linkedCount)) << line("END_STATE");
    } else if (command == "RECONF") {
        r.lines << line("My address is " + m_baseAddress);
        for (const Subscriber& s : m_subscribers)
            r.lines << line("Device " + twoDigits(s.row) + ": " + s.address);
        for (const Subscriber& s : m_subscribers) {
            // Taken from the search result alone. A subscriber with link Ok but linked false still
            // reads LNK_OK here, while STATE does not count it.
            const char* status = s.link == Subscriber::Ok           ? "LNK_OK "
                                 : s.link == Subscriber::NotVisible ? "LNK_NOT_VISIBLE "
                                                                    : "LNK_AUTH_ERROR ";
            r.lines << line(status + twoDigits(s.row));
        }
        r.lines << line("End.");
        // The search is not simulated step by step. Its whole duration becomes one delay before
        // the reply, and the network counts as mapped once the Response is applied.
        r.delayMs = m_searchTimeMs;
        r.mapsNetwork = true;
    } else if (command == "GETADT") {
        // Without a network the base still knows itself: row 00 only.
        const QByteArray filler = QByteArray(" address:").leftJustified(15, ' ');
        // The filler is padded to 15 characters, so after the 13 of "Net number:00" the address
        // starts at the same column in each row.
        r.lines << line("Net number:00" + filler + m_baseAddress);
        if (m_mapped) {
            for (const Subscriber& s : m_subscribers)
                r.lines << line("Net number:" + twoDigits(s.row) + filler + s.address);
        }
        r.lines << line("END_GETADT");
    } else if (command == "GETMAP") {
        // The link map lists subscribers only, so it is empty without a network.
        if (m_mapped) {
            for (const Subscriber& s : m_subscribers)
                r.lines << line("Net number:" + twoDigits(s.row) + " link: " +
                                (s.hasLink() ? '1' : '0') + " subscriber" + twoDigits(s.row));
        }
        r.lines << line("END_GETMAP");
    } else if (command.startsWith("SEND RSSI ")) {
        // 10 is the length of "SEND RSSI "; what follows must be a bare number, or signalLevel()
        // returns an empty Response.
        r = signalLevel(command.mid(10));
    }
    return r;
}

// Absent effects leave the state as it is. A Response can set the mapped flag but not clear it;
// that takes setMapped().
void DeviceModel::apply(const Response& response)
{
    if (response.switchTo)
        m_mode = *response.switchTo;
    if (response.mapsNetwork)
        m_mapped = true;
}

// The delay in the Response is ignored here, so after RECONF the network is mapped as soon as this
// returns.
QList<QByteArray> DeviceModel::answer(const QByteArray& command)
{
    const Response r = respond(command);
    apply(r);
    return r.lines;
}

} // namespace emu
