#pragma once
// A serial line reached over the network, through a serial device server:
// "rfc2217://HOST:PORT" speaks Telnet's COM-PORT-OPTION, so the program sets
// the line (rate, data bits, parity, stop bits, DTR and RTS) on the server
// as it would on a local port; "socket://HOST:PORT" is raw TCP, the line
// fixed by the server's own configuration. IPv6 hosts go in brackets.

#include "platform/uPortBackend.h"
#include "platform/uRfc2217.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QEventLoop;
class QTcpSocket;

struct TNetAddress {
    enum Kind { Rfc2217, Raw } kind = Rfc2217;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;
    // "rfc2217://host:port" as the user reads it and the settings keep it.
    QString Url() const;
};

// Whether a port name is a network address (of any form, right or wrong).
bool IsNetworkPortName(const QString& name);
// The address a network port name gives; with a wrong form, none, and
// *error says what is wrong with it.
std::optional<TNetAddress> ParseNetAddress(const QString& name, QString* error = nullptr);

// The network addresses the user gave last, newest first (at most ten),
// kept in the program's own settings.
QStringList RecentNetworkAddresses();
void RememberNetworkAddress(const QString& url);
// What a network port name is, one fact a line, for the port list's tip.
QString NetworkPortDescription(const QString& name);

class TNetPort : public TPortBackend {
public:
    explicit TNetPort(QObject* parent = nullptr);
    ~TNetPort() override;

    void Open(const TComPort& settings) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    void CancelOpen() override;
    void Purge(bool input, bool output) override;
    qint64 Write(const QByteArray& text, qint64 timeoutMs) override;
    QByteArray Read(int count) override;
    qint64 BytesAvailable() const override { return m_rx.size(); }

    // How long a connection may take to be made, and the server to answer
    // the option and each line setting (tests shorten the answers' wait
    // for a server that never gives one).
    static void SetWaits(int connectMs, int answerMs);

private:
    void onReadyRead();
    void onSocketError();
    void wake();
    // Runs the event loop until done() or the time-out, a cancel or a lost
    // connection; whether done() holds.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    void send(const QByteArray& wire);
    void setLine(const TComPort& settings);
    void dropSocket();
    [[noreturn]] void failOpen(int code, const QString& what);

    QTcpSocket* m_socket = nullptr;
    TNetAddress m_address;
    Rfc2217::TDecoder m_decoder;
    Rfc2217::TNegotiation m_negotiation;
    QHash<uchar, QByteArray> m_answers; // the server's last answer to each setting
    QByteArray m_rx;
    QEventLoop* m_wait = nullptr;
    bool m_open = false;
    bool m_cancelled = false;
    bool m_lost = false;
    bool m_purging = false;
};
