#pragma once
// Our model of the base modem's firmware: what it answers to each command
// and how its state changes. No I/O and no clock here; PtyEmulator puts it on
// a pseudo-terminal and carries out the delays the model asks for.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <optional>

namespace emu {

enum class Parity { None, Odd, Even };

struct LineMode {
    int baud = 4800;
    int dataBits = 7;
    Parity parity = Parity::Even;
    int stopBits = 2;

    bool operator==(const LineMode& o) const
    {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity &&
               stopBits == o.stopBits;
    }
    bool operator!=(const LineMode& o) const { return !(*this == o); }
};

// The word the firmware uses for a parity in PONG and SET_COMM_PAR.
QByteArray parityWord(Parity p);
// Time one character takes on the line: start bit, data bits, parity bit, stop bits.
qint64 characterTimeNs(const LineMode& mode);

struct Subscriber {
    int row = 1;        // 1..99, the row number reported in replies
    QByteArray address; // exactly 17 characters, e.g. "00:1A:2B:3C:4D:01"
    enum Link { Ok, NotVisible, AuthError } link = Ok; // the result of the search's link test
    bool linked = true; // false: the radio link is down, RSSI answers "D"
    int level = -40;    // dB

    // A subscriber whose search result was not LNK_OK has no usable link either.
    bool hasLink() const { return linked && link == Ok; }
};

// What the device does about one command. The lines leave after delayMs; the
// state changes happen only once the last byte is out, because the firmware
// answers SET_COMM_PAR at the mode it is leaving.
struct Response {
    QList<QByteArray> lines; // each ends in CR LF
    int delayMs = 0;
    std::optional<LineMode> switchTo;
    bool mapsNetwork = false;

    QByteArray bytes() const;
    bool hasEffects() const { return switchTo.has_value() || mapsNetwork; }
};

class DeviceModel {
public:
    static constexpr int MaxSubscribers = 4;

    DeviceModel(); // 4800 7E2, four sample subscribers, network not mapped

    LineMode mode() const { return m_mode; }
    void setMode(const LineMode& mode) { m_mode = mode; }

    QByteArray banner() const { return m_banner; }
    void setBanner(const QByteArray& banner) { m_banner = banner; }

    QByteArray baseAddress() const { return m_baseAddress; }
    void setBaseAddress(const QByteArray& address);

    // Keeps the first four; an address is cut or blank-padded to 17 characters
    // and a row forced into 1..99, so that every reply keeps its layout.
    // Scripted replies are the way to put broken lines on the wire.
    QList<Subscriber> subscribers() const { return m_subscribers; }
    void setSubscribers(const QList<Subscriber>& subscribers);

    bool mapped() const { return m_mapped; }
    void setMapped(bool mapped) { m_mapped = mapped; }

    int searchTimeMs() const { return m_searchTimeMs; }
    void setSearchTimeMs(int ms) { m_searchTimeMs = qMax(0, ms); }
    int bannerDelayMs() const { return m_bannerDelayMs; }
    void setBannerDelayMs(int ms) { m_bannerDelayMs = qMax(0, ms); }

    // With drift on, each level reported moves by up to 2 dB, staying within
    // 5 dB of the subscriber's own level (and never reaching -100, which the
    // program reads as "no link").
    bool drift() const { return m_drift; }
    void setDrift(bool on, quint32 seed = 1);

    // The command as it came off the line; trailing CR/LF are ignored.
    // Anything the firmware does not know gets an empty response.
    Response respond(const QByteArray& command);
    // Carries out what a response leaves to after its lines have gone out.
    void apply(const Response& response);
    // respond() and apply() at once: the reply lines, for callers without a line.
    QList<QByteArray> answer(const QByteArray& command);

    // The command text the firmware acts on: the bytes less trailing CR and LF.
    static QByteArray commandText(const QByteArray& raw);
    // The mode a SET_COMM_PAR line asks for, or nothing for a malformed line.
    static std::optional<LineMode> parseSetCommPar(const QByteArray& command);
    // Subscribers 1..count (at most 4) with distinct addresses, all linked.
    static QList<Subscriber> sampleSubscribers(int count);

private:
    Response signalLevel(const QByteArray& indexText);
    int reportedLevel(int index);

    LineMode m_mode;
    QByteArray m_banner = "Zarit-540-03 v2.1";
    QByteArray m_baseAddress = "00:1A:2B:3C:4D:00";
    QList<Subscriber> m_subscribers;
    QList<int> m_driftOffsets;
    bool m_mapped = false;
    int m_searchTimeMs = 3000;
    int m_bannerDelayMs = 0;
    bool m_drift = false;
    QRandomGenerator m_rng;
};

} // namespace emu
