#pragma once
// The client's half of a Telnet connection carrying a serial line (RFC 2217,
// the COM-PORT-OPTION): what goes on the wire for the data and for each line
// setting, and what the server's bytes mean. No socket here: the network
// port feeds it what arrived and sends what it composes, so every state can
// be driven from a table.

#include <QByteArray>
#include <QList>

namespace Rfc2217 {

enum : unsigned char {
    kSE = 240,
    kSB = 250,
    kWill = 251,
    kWont = 252,
    kDo = 253,
    kDont = 254,
    kIAC = 255,
};

// The Telnet options a client of a serial server deals with.
enum : unsigned char {
    kOptBinary = 0,
    kOptSuppressGoAhead = 3,
    kOptComPort = 44,
};

// COM-PORT-OPTION commands as the client sends them; the server answers
// each with the same code plus kServerOffset.
enum : unsigned char {
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kPurgeData = 12,
};
constexpr unsigned char kServerOffset = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
enum : unsigned char { kParityNone = 1, kParityOdd, kParityEven, kParityMark, kParitySpace };
enum : unsigned char { kStopOne = 1, kStopTwo = 2, kStopOneAndHalf = 3 };
enum : unsigned char {
    kControlNoFlow = 1,
    kControlHardwareFlow = 3,
    kControlDtrOn = 8,
    kControlDtrOff = 9,
    kControlRtsOn = 11,
    kControlRtsOff = 12,
};
enum : unsigned char { kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3 };

// Data for the wire: every 0xFF doubled.
QByteArray EscapeData(const QByteArray& data);
// How many bytes of data went out whole when `wireCount` bytes of its
// escaped form did (a doubled 0xFF counts only when both halves left).
qint64 DataCountOfWire(const QByteArray& data, qint64 wireCount);

// One COM-PORT-OPTION request (IAC SB 44 command value IAC SE).
QByteArray Request(unsigned char command, const QByteArray& value);
QByteArray SetBaudRate(quint32 rate);
QByteArray SetByte(unsigned char command, unsigned char value);

// Something the server said besides data.
struct TEvent {
    enum Kind { Will, Wont, Do, Dont, ComPort } kind;
    unsigned char option = 0;  // Will..Dont: the option
    unsigned char command = 0; // ComPort: the server's code (request + 100)
    QByteArray value;          // ComPort: the value, unescaped
    bool operator==(const TEvent& o) const
    {
        return kind == o.kind && option == o.option && command == o.command && value == o.value;
    }
};

// The server's bytes taken apart. A sequence cut anywhere by the network
// is kept until its rest arrives.
class TDecoder {
public:
    // The data bytes among `wire`; the other things said are appended to
    // `events` in their order.
    QByteArray Feed(const QByteArray& wire, QList<TEvent>& events);
    void Reset() { *this = TDecoder(); }

private:
    enum State { Data, Iac, Verb, Sub, SubIac } m_state = Data;
    unsigned char m_verb = 0;
    QByteArray m_sub;
};

// The option negotiation seen from the client: it asks for COM-PORT-OPTION
// and binary transmission both ways, takes suppress-go-ahead, and refuses
// everything else once, so no exchange of answers can loop.
class TNegotiation {
public:
    // What the client says first.
    QByteArray Start();
    // The answer to one of the server's Will/Wont/Do/Dont (may be empty).
    QByteArray Answer(const TEvent& e);

    // The server agreed to (DO) or refused (DONT) the COM-PORT-OPTION.
    bool ComPortAccepted() const { return m_us[kOptComPort] == On; }
    bool ComPortRefused() const { return m_comPortRefused; }

private:
    enum Side : unsigned char { Off, Asked, On };
    static bool weOffer(unsigned char option);
    static bool weAccept(unsigned char option);
    Side m_us[256] = {};  // options we perform
    Side m_him[256] = {}; // options the server performs
    bool m_refusedUs[256] = {};
    bool m_refusedHim[256] = {};
    bool m_comPortRefused = false;
};

} // namespace Rfc2217
