/*
 * Carries a serial line over a TCP socket, as bare bytes or through Telnet's COM-PORT-OPTION, and
 * parses, describes and remembers the addresses of such lines. Opening runs in a fixed order:
 * clear the old state, connect, negotiate the option, set the line and check what the server put
 * in force, and only then mark the port open. Each of these waits is a nested event loop in
 * waitFor, ended early through wake by the socket's signals or a cancel. Arriving bytes are split
 * in onReadyRead: option answers go to m_answers for the waits, characters to m_rx for Read.
 */
#include "platform/uNetPort.h"
#include "platform/CPort.h"
#include "ui/uLog.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace Rfc2217;

namespace {

// Matched without regard to case but written by Url() as they stand here, so a parsed address
// comes out in one spelling.
const QString kRfc2217Scheme = QStringLiteral("rfc2217://");
const QString kRawScheme = QStringLiteral("socket://");

// Milliseconds, shared by all ports of the process. The answer wait is spent separately on the
// option and on the line settings, so an RFC 2217 open may wait 5 + 3 + 3 = 11 s with these
// values.
int g_connectMs = 5000;
int g_answerMs = 3000;

QString parityName(unsigned char p)
{
    switch (p) {
    case kParityNone: return QStringLiteral("без чётности");
    case kParityOdd: return QStringLiteral("нечётность");
    case kParityEven: return QStringLiteral("чётность");
    case kParityMark: return QStringLiteral("бит 1 (mark)");
    case kParitySpace: return QStringLiteral("бит 0 (space)");
    default: return QStringLiteral("код чётности %1").arg(p);
    }
}

QString stopName(unsigned char s)
{
    switch (s) {
    case kStopOne: return QStringLiteral("1 стоповый бит");
    case kStopTwo: return QStringLiteral("2 стоповых бита");
    case kStopOneAndHalf: return QStringLiteral("1,5 стоповых бита");
    default: return QStringLiteral("код стоповых бит %1").arg(s);
    }
}

// The rate travels as four bytes, highest first: 00 00 25 80 is 0x2580, 9600. An answer of another
// length gives 0, which setLine never asks for, so it counts as a mismatch.
quint32 rateOf(const QByteArray& v)
{
    if (v.size() != 4)
        return 0;
    // Through uchar first: where char is signed, a byte such as 0x80 would widen to 0xFFFFFF80 and
    // spoil the higher bytes.
    return quint32(uchar(v[0])) << 24 | quint32(uchar(v[1])) << 16 | quint32(uchar(v[2])) << 8 |
           quint32(uchar(v[3]));
}

} // namespace

QString TNetAddress::Url() const
{
    const QString h =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return (kind == Raw ? kRawScheme : kRfc2217Scheme) + h + QLatin1Char(':') +
           QString::number(port);
}

bool IsNetworkPortName(const QString& name)
{
    return name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive) ||
           name.startsWith(kRawScheme, Qt::CaseInsensitive);
}

std::optional<TNetAddress> ParseNetAddress(const QString& name, QString* error)
{
    // Every refusal leaves through here. On success *error is not touched, so the caller judges by
    // the returned value and not by the text.
    auto fail = [error](const QString& text) -> std::optional<TNetAddress> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    TNetAddress a;
    QString rest;
    if (name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        rest = name.mid(kRfc2217Scheme.size());
    } else if (name.startsWith(kRawScheme, Qt::CaseInsensitive)) {
        a.kind = TNetAddress::Raw;
        rest = name.mid(kRawScheme.size());
    } else {
        return fail(QStringLiteral("адрес начинается с rfc2217:// или socket://"));
    }
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        // Also catches an address that ends at the bracket: mid() is then empty and does not equal
        // the colon.
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return fail(QStringLiteral("IPv6-адрес пишется так: [адрес]:порт"));
        a.host = rest.mid(1, close - 1);
        portText = rest.mid(close + 2);
        QHostAddress ip;
        if (!ip.setAddress(a.host) || ip.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("в скобках не IPv6-адрес: ") + a.host);
    } else {
        // The last colon, so that an IPv6 address without brackets is recognised: "::1:4000"
        // leaves the host "::1", whose own colons bring the hint about brackets below.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(QStringLiteral("не указан номер порта: нужно узел:порт"));
        a.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (a.host.contains(QLatin1Char(':')))
            return fail(QStringLiteral("IPv6-адрес пишется в скобках: [адрес]:порт"));
        // Dots and hyphens may stand only inside the name, not at its ends; a single character is
        // enough.
        static const QRegularExpression hostRe(
            QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?$"));
        if (a.host.isEmpty())
            return fail(QStringLiteral("не указан узел: нужно узел:порт"));
        if (!hostRe.match(a.host).hasMatch())
            return fail(QStringLiteral("в имени узла недопустимые знаки: ") + a.host);
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // toUInt accepts a leading plus, which is refused here. The range is checked before the cast
    // to quint16, where 65536 would turn into 0.
    if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+')))
        return fail(QStringLiteral("номер порта от 1 до 65535"));
    a.port = quint16(port);
    return a;
}

namespace {

constexpr int kRecentAddresses = 10;

QSettings networkSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("RFLinkSetup"),
                     QStringLiteral("network"));
}

} // namespace

QStringList RecentNetworkAddresses()
{
    QStringList list = networkSettings().value(QStringLiteral("RecentAddresses")).toStringList();
    // Whatever the file holds, only addresses of the right form are offered.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const QString& a) { return !ParseNetAddress(a); }),
               list.end());
    // Keeps the first of equal entries, which is the newest, as the list runs from new to old.
    list.removeDuplicates();
    // Cut after the filtering, so malformed entries do not use up places.
    return list.mid(0, kRecentAddresses);
}

void RememberNetworkAddress(const QString& url)
{
    QStringList list = RecentNetworkAddresses();
    // Removed before it is put in front, so an address used again moves up instead of appearing
    // twice. The comparison is exact, case included.
    list.removeAll(url);
    list.prepend(url);
    // With ten addresses kept, a new one pushes out the oldest. The temporary QSettings writes its
    // changes out when it is destroyed at the end of the statement.
    networkSettings().setValue(QStringLiteral("RecentAddresses"), list.mid(0, kRecentAddresses));
}

QString NetworkPortDescription(const QString& name)
{
    // A name that does not parse is its own description.
    const auto a = ParseNetAddress(name);
    if (!a)
        return name;
    QStringList lines{a->Url()};
    if (a->kind == TNetAddress::Rfc2217)
        lines << QStringLiteral("Сетевой порт (RFC 2217): параметры линии задаёт программа");
    else
        lines << QStringLiteral("Сетевой порт (TCP): параметры линии задаёт сервер");
    lines << QStringLiteral("Узел: ") + a->host << QStringLiteral("Порт: %1").arg(a->port);
    return lines.join(QLatin1Char('\n'));
}

TNetPort::TNetPort(QObject* parent) : TPortBackend(parent) {}

// Done here and not left to QObject's deletion of children, which comes when the TNetPort part is
// gone and the socket's signals would have no valid receiver.
TNetPort::~TNetPort() { dropSocket(); }

void TNetPort::SetWaits(int connectMs, int answerMs)
{
    g_connectMs = connectMs;
    g_answerMs = answerMs;
}

// Used by Close, a failed open, a new Open and the destructor, and harmless without a socket. m_rx
// is left alone, so characters that arrived before can still be read.
void TNetPort::dropSocket()
{
    m_open = false;
    if (!m_socket)
        return;
    // Before abort(), which emits disconnected: a deliberate close must not reach onSocketError
    // and look like a lost connection.
    m_socket->disconnect(this);
    m_socket->abort();
    // Not deleted at once, because a Received handler may close the port while the socket's own
    // readyRead is still on the stack.
    m_socket->deleteLater();
    m_socket = nullptr;
}

// Decides nothing itself: waitFor tests its condition again after every wake and goes on waiting
// if it does not hold yet.
void TNetPort::wake()
{
    if (m_wait)
        m_wait->quit();
}

// Always throws, so the cases of the switch in Open need no break. m_address must be set by then,
// as the text names it.
void TNetPort::failOpen(int code, const QString& what)
{
    dropSocket();
    throw EComPort(OpenFailureText(code, m_address.Url() + QStringLiteral(": ") + what));
}

// The condition is tested before the flags, so one already met counts even if the connection has
// just gone. False has three causes, and callers tell them apart by m_cancelled and m_lost. An
// early wake costs no time: after 400 ms of 3000, the next round waits for the remaining 2600.
bool TNetPort::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (m_cancelled || m_lost || deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        // Set only while the loop runs. The loop is local, and a pointer kept longer would dangle
        // in wake().
        m_wait = &loop;
        loop.exec();
        m_wait = nullptr;
    }
    return true;
}

void TNetPort::Open(const TComPort& settings)
{
    dropSocket();
    resetFailure();
    // Flags left from an earlier attempt would end the first waitFor at once. It also means that a
    // cancel counts only while an Open is under way.
    m_cancelled = m_lost = false;
    m_rx.clear();
    m_answers.clear();
    m_decoder.Reset();
    m_negotiation = TNegotiation();
    QString error;
    const auto address = ParseNetAddress(settings.Port, &error);
    if (!address)
        throw EComPort(OpenFailureText(EINVAL, settings.Port + QStringLiteral(": ") + error));
    // Stored before connecting, since failOpen names it and onReadyRead chooses by its kind
    // whether to decode.
    m_address = *address;

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &TNetPort::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TNetPort::onSocketError);
    connect(m_socket, &QTcpSocket::connected, this, &TNetPort::wake);
    // A server that closes the connection can raise both this and errorOccurred; reportFailure
    // passes on only the first.
    connect(m_socket, &QTcpSocket::disconnected, this, &TNetPort::onSocketError);
    m_socket->connectToHost(m_address.host, m_address.port);
    const bool connected = waitFor(
        [this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, g_connectMs);
    // Asked before the socket's error, because a cancel also makes the wait return false and would
    // otherwise be shown as a time-out.
    if (m_cancelled)
        failOpen(ECANCELED, QStringLiteral("подключение отменено."));
    if (!connected) {
        switch (m_socket->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            failOpen(ECONNREFUSED, QStringLiteral("сервер отказал в соединении. Проверьте адрес и "
                                                  "номер порта и что служба (ser2net) запущена."));
        case QAbstractSocket::HostNotFoundError:
            failOpen(EHOSTUNREACH, QStringLiteral("узел %1 не найден. Проверьте имя или IP-адрес.")
                                       .arg(m_address.host));
        case QAbstractSocket::UnknownSocketError: // still connecting when the wait ended
        case QAbstractSocket::SocketTimeoutError:
            failOpen(ETIMEDOUT, QStringLiteral("нет ответа за %1 с. Проверьте сеть, адрес и "
                                               "межсетевой экран.")
                                    .arg(g_connectMs / 1000.0));
        default: failOpen(EIO, m_socket->errorString());
        }
    }
    // Commands are short lines: each goes out at once, never held back
    // to be joined with the next.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    if (m_address.kind == TNetAddress::Rfc2217) {
        send(m_negotiation.Start());
        // A refusal ends the wait as well as an acceptance, so it is reported at once and not
        // after the whole answer time.
        const bool answered = waitFor(
            [this] { return m_negotiation.ComPortAccepted() || m_negotiation.ComPortRefused(); },
            g_answerMs);
        TNetAddress raw = m_address;
        raw.kind = TNetAddress::Raw;
        if (m_cancelled)
            failOpen(ECANCELED, QStringLiteral("подключение отменено."));
        if (m_lost)
            failOpen(ECONNRESET, QStringLiteral("сервер разорвал соединение."));
        if (!answered)
            failOpen(EPROTO, QStringLiteral("сервер не отвечает по протоколу RFC 2217. Если это "
                                            "простой TCP-порт, выберите адрес %1 (параметры "
                                            "линии тогда задаёт сервер).")
                                 .arg(raw.Url()));
        if (m_negotiation.ComPortRefused())
            failOpen(EPROTO, QStringLiteral("сервер отказался управлять линией по RFC 2217. "
                                            "Включите RFC 2217 на сервере или выберите адрес %1 "
                                            "(параметры линии тогда задаёт сервер).")
                                 .arg(raw.Url()));
        setLine(settings);
    }
    // Last, after setLine has had its chance to throw. Until now a broken connection is raised by
    // Open as an exception; from here on it goes to Failed, and arriving characters to Received.
    m_open = true;
    WriteTraceLog(QStringLiteral("Соединение с ") + m_address.Url(), false, true);
}

void TNetPort::setLine(const TComPort& settings)
{
    // A rate that is not positive falls back to 9600.
    const int r = BaudRateToInt(settings.BaudRate, settings.CustomBaudRate);
    const quint32 rate = quint32(r > 0 ? r : 9600);
    // DataBits counts up from five: a value of 3 gives 8.
    const auto dataSize = uchar(5 + int(settings.DataBits));
    const uchar parity = settings.Parity.Bits == prOdd     ? kParityOdd
                         : settings.Parity.Bits == prEven  ? kParityEven
                         : settings.Parity.Bits == prMark  ? kParityMark
                         : settings.Parity.Bits == prSpace ? kParitySpace
                                                           : kParityNone;
    const uchar stop = settings.StopBits == sbTwoStopBits    ? kStopTwo
                       : settings.StopBits == sbOne5StopBits ? kStopOneAndHalf
                                                             : kStopOne;
    // Only answers that come after the commands below may count as confirmation.
    m_answers.clear();
    send(SetBaudRate(rate) + SetByte(kSetDataSize, dataSize) + SetByte(kSetParity, parity) +
         SetByte(kSetStopSize, stop));
    // DTR and RTS as the settings say; a server without modem lines does not
    // answer these, which is no failure, so nobody waits for the answer.
    const TComFlowControl& f = settings.FlowControl;
    QByteArray control;
    // Hardware flow control needs both halves, RTS handshake and CTS; one alone is sent as no flow
    // control. DTR or RTS set to handshake gets no on or off command of its own.
    if (f.ControlRTS == rtsHandshake && f.OutCTSFlow)
        control += SetByte(kSetControl, kControlHardwareFlow);
    else
        control += SetByte(kSetControl, kControlNoFlow);
    if (f.ControlDTR != dtrHandshake)
        control += SetByte(kSetControl, f.ControlDTR == dtrEnable ? kControlDtrOn : kControlDtrOff);
    if (f.ControlRTS == rtsEnable || f.ControlRTS == rtsDisable)
        control += SetByte(kSetControl, f.ControlRTS == rtsEnable ? kControlRtsOn : kControlRtsOff);
    send(control);

    // The server answers a command under its code plus kServerOffset, and onReadyRead files the
    // answer under that same code. The control commands are left out, as they are not waited for.
    const uchar answers[] = {kServerOffset + kSetBaudRate, kServerOffset + kSetDataSize,
                             kServerOffset + kSetParity, kServerOffset + kSetStopSize};
    const bool confirmed = waitFor(
        [this, &answers] {
            // The four answers may come in any order and over several reads; each wake checks the
            // whole set again.
            for (uchar a : answers)
                if (!m_answers.contains(a))
                    return false;
            return true;
        },
        g_answerMs);
    if (m_cancelled)
        failOpen(ECANCELED, QStringLiteral("подключение отменено."));
    if (m_lost)
        failOpen(ECONNRESET, QStringLiteral("сервер разорвал соединение."));
    if (!confirmed)
        failOpen(ETIMEDOUT, QStringLiteral("сервер не подтвердил параметры линии."));

    // The answers are the settings in force; the nearest a line without
    // 1.5 stop bits can do is one.
    const quint32 gotRate = rateOf(m_answers.value(kServerOffset + kSetBaudRate));
    const QByteArray gotData = m_answers.value(kServerOffset + kSetDataSize);
    const QByteArray gotParity = m_answers.value(kServerOffset + kSetParity);
    const QByteArray gotStop = m_answers.value(kServerOffset + kSetStopSize);
    // An answer that is not exactly one byte long is read as 0.
    auto byte = [](const QByteArray& v) { return v.size() == 1 ? uchar(v[0]) : uchar(0); };
    QString mismatch;
    // Only the first difference is named, the rate before the rest: 115200 asked and 57600
    // answered gives "скорость 57600 бод вместо 115200".
    if (gotRate != rate)
        mismatch = QStringLiteral("скорость %1 бод вместо %2").arg(gotRate).arg(rate);
    else if (byte(gotData) != dataSize)
        mismatch = QStringLiteral("%1 бит данных вместо %2").arg(byte(gotData)).arg(dataSize);
    else if (byte(gotParity) != parity)
        mismatch = parityName(byte(gotParity)) + QStringLiteral(" вместо ") + parityName(parity);
    else if (byte(gotStop) != stop && !(stop == kStopOneAndHalf && byte(gotStop) == kStopOne))
        mismatch = stopName(byte(gotStop)) + QStringLiteral(" вместо ") + stopName(stop);
    if (!mismatch.isEmpty())
        failOpen(EINVAL, QStringLiteral("сервер установил %1. Эти параметры линии на нём "
                                        "недоступны.")
                             .arg(mismatch));
}

void TNetPort::CancelOpen()
{
    // The flag goes first: waitFor looks at it once wake() has ended the loop. Open itself then
    // drops the socket and throws.
    m_cancelled = true;
    wake();
}

void TNetPort::Close() { dropSocket(); }

void TNetPort::send(const QByteArray& wire)
{
    // Queues the bytes and returns; the event loop sends them. Empty wire is passed over, so
    // callers need not check what they built.
    if (m_socket && !wire.isEmpty())
        m_socket->write(wire);
}

// Runs on the socket's signal and is also called directly by Purge.
void TNetPort::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray wire = m_socket->readAll();
#ifdef TCP_QUICKACK
    // The server answers a purge at once and the reply to the command a
    // little later; an acknowledgement the system held back for the first
    // would hold the second in the server's send queue (Nagle) until it
    // came, up to 40 ms. Acknowledged at once, the reply goes when it is read.
    const int one = 1;
    ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
    QByteArray data;
    if (m_address.kind == TNetAddress::Raw) {
        data = wire;
    } else {
        QList<TEvent> events;
        data = m_decoder.Feed(wire, events);
        // COM-PORT answers are kept by code, a later one replacing an earlier. Other Telnet events
        // go to the negotiation, and its reply goes back to the server.
        for (const TEvent& e : events) {
            if (e.kind == TEvent::ComPort)
                m_answers.insert(e.command, e.value);
            else
                send(m_negotiation.Answer(e));
        }
        // Only events can fulfil what Open and setLine wait for, so plain characters do not wake
        // them.
        if (!events.isEmpty())
            wake();
    }
    if (data.isEmpty())
        return;
    m_rx += data;
    // Reports all that is waiting, not just the new part: 5 characters on top of 10 unread give
    // 15. Nothing is reported during opening or a purge.
    if (m_open && !m_purging && Received)
        Received(m_rx.size());
}

void TNetPort::onSocketError()
{
    // Set before wake(), so the wait sees the loss when its loop ends. While opening, that is all:
    // Open turns it into an exception. Afterwards the port still counts as open until it is closed
    // or opened again.
    m_lost = true;
    wake();
    if (!m_open)
        return;
    // Whatever arrived before the end is still the device's.
    reportFailure(ECONNRESET,
                  m_address.Url() + QStringLiteral(": связь с сервером потеряна. Проверьте сеть и "
                                                   "сервер, затем откройте порт снова."));
}

void TNetPort::Purge(bool input, bool output)
{
    if (!m_open)
        return;
    // The server has buffers of its own, so it is told to empty them. A raw connection has no such
    // command, and there only received characters are discarded.
    if (m_address.kind == TNetAddress::Rfc2217 && (input || output))
        send(SetByte(kPurgeData, input && output ? kPurgeBoth
                                 : input         ? kPurgeReceive
                                                 : kPurgeTransmit));
    if (input) {
        // What the socket holds already is stale as well; the option
        // answers among it still count.
        m_purging = true;
        // Called by hand to empty the socket into m_rx, cleared just below; m_purging keeps
        // Received from announcing characters about to vanish.
        onReadyRead();
        m_purging = false;
        m_rx.clear();
    }
}

qint64 TNetPort::Write(const QByteArray& text, qint64 timeoutMs)
{
    if (!m_open)
        return -1;
    // Escaping can make the wire longer than the text, as a data byte equal to Telnet's command
    // byte is sent doubled.
    const QByteArray wire = m_address.kind == TNetAddress::Rfc2217 ? EscapeData(text) : text;
    const qint64 sent = writeWithin(*m_socket, wire, timeoutMs, nullptr);
    if (sent < 0)
        return -1;
    // The caller counts its own bytes, not those on the wire: 10 bytes with one doubled make 11,
    // and 11 sent must be returned as 10. Equal sizes mean that nothing was escaped.
    return wire.size() == text.size() ? sent : DataCountOfWire(text, sent);
}

// Takes from m_rx only, never from the socket, and does not wait: with fewer than count characters
// it gives what there is, possibly nothing.
QByteArray TNetPort::Read(int count)
{
    const QByteArray out = m_rx.left(count);
    m_rx.remove(0, out.size());
    return out;
}
