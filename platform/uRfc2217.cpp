/*
 * Encodes what the client sends on a Telnet serial connection and decodes what the server returns.
 * Outgoing data goes through EscapeData, while line settings are framed by Request. Incoming bytes
 * go through TDecoder::Feed, which returns the plain data and appends TEvents for the rest. The
 * Will, Wont, Do and Dont events are meant for TNegotiation::Answer, whose result is the reply to
 * send, if any. Decoder and negotiation both carry state from call to call, so each connection
 * needs its own pair, fed in arrival order.
 */
#include "platform/uRfc2217.h"

namespace Rfc2217 {

namespace {

// A subnegotiation longer than any the client expects is a server sending
// garbage: the decoder gives up on it rather than swallow the data after.
constexpr int kMaxSubnegotiation = 1024;

QByteArray verb(unsigned char v, unsigned char option)
{
    // The length is passed explicitly because kOptBinary is 0 and would otherwise end the string
    // early.
    const char bytes[] = {char(kIAC), char(v), char(option)};
    return QByteArray(bytes, 3);
}

} // namespace

QByteArray EscapeData(const QByteArray& data)
{
    if (!data.contains(char(kIAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (char c : data) {
        out.append(c);
        if (uchar(c) == kIAC)
            out.append(c);
    }
    return out;
}

qint64 DataCountOfWire(const QByteArray& data, qint64 wireCount)
{
    // For data 41 FF 42 and wireCount 2, the 41 takes one wire byte and the FF would bring the
    // total to 3, so the result is 1.
    qint64 wire = 0, count = 0;
    for (char c : data) {
        wire += uchar(c) == kIAC ? 2 : 1;
        if (wire > wireCount)
            break;
        ++count;
    }
    return count;
}

QByteArray Request(unsigned char command, const QByteArray& value)
{
    QByteArray out;
    out.append(char(kIAC)).append(char(kSB)).append(char(kOptComPort)).append(char(command));
    // Only the value is escaped; the framing kIAC bytes must stay single to be read as commands.
    out.append(EscapeData(value));
    out.append(char(kIAC)).append(char(kSE));
    return out;
}

QByteArray SetBaudRate(quint32 rate)
{
    // Most significant byte first: 9600 is 0x2580 and becomes 00 00 25 80.
    const char value[] = {char(rate >> 24), char(rate >> 16), char(rate >> 8), char(rate)};
    return Request(kSetBaudRate, QByteArray(value, 4));
}

QByteArray SetByte(unsigned char command, unsigned char value)
{
    return Request(command, QByteArray(1, char(value)));
}

// Data from before and after an event is joined in the result, so an event's position within the
// data is not reported.
QByteArray TDecoder::Feed(const QByteArray& wire, QList<TEvent>& events)
{
    QByteArray data;
    data.reserve(wire.size());
    for (char ch : wire) {
        const auto c = uchar(ch);
        switch (m_state) {
        case Data:
            if (c == kIAC)
                m_state = Iac;
            else
                data.append(ch);
            break;
        case Iac:
            if (c == kIAC) {
                data.append(ch);
                m_state = Data;
            } else if (c >= kWill && c <= kDont) {
                // The option is the next byte and may only come with the next Feed, so the verb is
                // held in a member.
                m_verb = c;
                m_state = Verb;
            } else if (c == kSB) {
                // Drops what an abandoned, over-long subnegotiation left behind.
                m_sub.clear();
                m_state = Sub;
            } else {
                m_state = Data; // NOP, GA and the like carry nothing for a serial line
            }
            break;
        case Verb: {
            const TEvent::Kind kind = m_verb == kWill   ? TEvent::Will
                                      : m_verb == kWont ? TEvent::Wont
                                      : m_verb == kDo   ? TEvent::Do
                                                        : TEvent::Dont;
            events.append({kind, c, 0, {}});
            m_state = Data;
            break;
        }
        case Sub:
            if (c == kIAC)
                m_state = SubIac;
            else if (m_sub.size() < kMaxSubnegotiation)
                m_sub.append(ch);
            else
                m_state = Data;
            break;
        case SubIac:
            // A doubled 0xFF is one value byte. Otherwise the option and command bytes must both
            // be present; with nothing after them the event's value is empty.
            if (c == kIAC) {
                m_sub.append(ch);
                m_state = Sub;
            } else {
                // SE, or a server that forgot it: the subnegotiation ends.
                if (m_sub.size() >= 2 && uchar(m_sub[0]) == kOptComPort)
                    events.append({TEvent::ComPort, kOptComPort, uchar(m_sub[1]), m_sub.mid(2)});
                m_sub.clear();
                m_state = Data;
            }
            break;
        }
    }
    return data;
}

bool TNegotiation::weOffer(unsigned char option)
{
    return option == kOptComPort || option == kOptBinary || option == kOptSuppressGoAhead;
}

bool TNegotiation::weAccept(unsigned char option)
{
    // COM-PORT-OPTION is left out: the client performs it, so a server's WILL for it gets DONT.
    return option == kOptBinary || option == kOptSuppressGoAhead;
}

QByteArray TNegotiation::Start()
{
    // Asked lets Answer take the server's agreement as a reply and stay silent.
    m_us[kOptComPort] = m_us[kOptBinary] = m_him[kOptBinary] = Asked;
    return verb(kWill, kOptComPort) + verb(kWill, kOptBinary) + verb(kDo, kOptBinary);
}

QByteArray TNegotiation::Answer(const TEvent& e)
{
    const unsigned char o = e.option;
    switch (e.kind) {
    case TEvent::Do:
        if (!weOffer(o)) {
            if (m_refusedUs[o])
                return {};
            m_refusedUs[o] = true;
            return verb(kWont, o);
        }
        if (m_us[o] == On)
            return {};
        {
            // A DO after our WILL needs no reply; an unrequested one, as for suppress-go-ahead, is
            // answered with WILL.
            const bool asked = m_us[o] == Asked;
            m_us[o] = On;
            return asked ? QByteArray() : verb(kWill, o);
        }
    case TEvent::Dont: {
        // Set before the Off check, so a refusal is recorded whatever the option's state.
        if (o == kOptComPort)
            m_comPortRefused = true;
        if (m_us[o] == Off)
            return {};
        // Turning off an active option is acknowledged with WONT; a DONT that merely declines our
        // offer is not.
        const bool wasOn = m_us[o] == On;
        m_us[o] = Off;
        return wasOn ? verb(kWont, o) : QByteArray();
    }
    case TEvent::Will:
        if (!weAccept(o)) {
            if (m_refusedHim[o])
                return {};
            m_refusedHim[o] = true;
            return verb(kDont, o);
        }
        if (m_him[o] == On)
            return {};
        {
            const bool asked = m_him[o] == Asked;
            m_him[o] = On;
            return asked ? QByteArray() : verb(kDo, o);
        }
    case TEvent::Wont: {
        if (m_him[o] == Off)
            return {};
        const bool wasOn = m_him[o] == On;
        m_him[o] = Off;
        return wasOn ? verb(kDont, o) : QByteArray();
    }
    case TEvent::ComPort: break;
    }
    return {};
}

} // namespace Rfc2217
