/*
 * Plays a serial device server on the loopback interface and records what a client sends. Each
 * arrival goes to wire as it came, then through the decoder, which splits it into option events to
 * answer and plain data. The mode decides how those events are answered.
 */
#include "Rfc2217Peer.h"

using namespace Rfc2217;

Rfc2217Peer::Rfc2217Peer(Mode mode) : m_mode(mode)
{
    // Port 0 lets the system choose a free one, which url then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &Rfc2217Peer::onConnection);
}

QString Rfc2217Peer::url(const QString& scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
}

void Rfc2217Peer::sendWire(const QByteArray& bytes)
{
    if (m_client)
        m_client->write(bytes);
}

void Rfc2217Peer::onConnection()
{
    while (QTcpSocket* s = m_server.nextPendingConnection()) {
        ++connections;
        // The newest connection replaces the one before, and the decoder starts afresh so that a
        // half-received command does not carry over.
        if (m_client)
            m_client->deleteLater();
        m_client = s;
        m_decoder.Reset();
        connect(s, &QTcpSocket::readyRead, this, &Rfc2217Peer::onReadyRead);
    }
}

void Rfc2217Peer::onReadyRead()
{
    const QByteArray bytes = m_client->readAll();
    wire += bytes;
    // In this mode only wire grows; data, requests and dropOn play no part.
    if (m_mode == Silent)
        return;
    QList<TEvent> events;
    const QByteArray d = m_decoder.Feed(bytes, events);
    for (const TEvent& e : events) {
        if (e.kind == TEvent::Will && e.option == kOptComPort) {
            const char answer[] = {char(kIAC), char(m_mode == Refuses ? kDont : kDo),
                                   char(kOptComPort)};
            sendWire(QByteArray(answer, 3));
        } else if (e.kind == TEvent::ComPort) {
            requests.append(e);
            QByteArray value = e.value;
            // The bytes are 0x2580, which is 9600. The length is given because the leading zero
            // would end the string.
            if (m_mode == OtherValues && e.command == kSetBaudRate)
                value = QByteArray("\x00\x00\x25\x80", 4);
            // Modem lines are the one thing this server has none of.
            if (e.command != kSetControl)
                sendWire(Request(e.command + kServerOffset, value));
        }
    }
    if (!d.isEmpty()) {
        data += d;
        emit dataArrived();
    }
    if (!dropOn.isEmpty() && data.contains(dropOn) && m_client) {
        m_client->abort();
    }
}
