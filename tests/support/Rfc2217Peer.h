#pragma once
// A serial device server in the test's own process, for what ser2net does
// not do: a server that refuses the COM-PORT-OPTION, one that never speaks
// Telnet, one that answers a line setting with another value, data with
// 0xFF bytes both ways, a connection dropped at a chosen moment.

#include "platform/uRfc2217.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class Rfc2217Peer : public QObject {
    Q_OBJECT
public:
    enum Mode {
        Agrees,      // takes the option, answers each setting with its value
        Refuses,     // DONT COM-PORT-OPTION
        Silent,      // accepts the connection and never says a thing
        OtherValues, // answers every rate with 9600
    };
    explicit Rfc2217Peer(Mode mode = Agrees);
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& scheme = QStringLiteral("rfc2217")) const;

    // The client's data, decoded; every byte that came, as it came.
    QByteArray data;
    QByteArray wire;
    // The COM-PORT-OPTION requests in their order.
    QList<Rfc2217::TEvent> requests;
    // What the client asked for once the data arrives; used to answer.
    void sendWire(const QByteArray& bytes);
    // Closes the connection when the client's data holds this text.
    QByteArray dropOn;
    int connections = 0;

signals:
    void dataArrived();

private:
    void onConnection();
    void onReadyRead();

    Mode m_mode;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    Rfc2217::TDecoder m_decoder;
};
