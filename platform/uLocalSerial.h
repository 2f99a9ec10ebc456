#pragma once
// The serial device of this machine on QSerialPort, the line held by this
// program alone (exclusive mode, a lock on the device, other programs' UUCP
// lock files respected).

#include "platform/uPortBackend.h"

class QSerialPort;

class TLocalSerial : public TPortBackend {
public:
    explicit TLocalSerial(QObject* parent = nullptr);
    ~TLocalSerial() override;

    void Open(const TComPort& settings) override;
    void Close() override;
    bool IsOpen() const override;
    void Purge(bool input, bool output) override;
    qint64 Write(const QByteArray& text, qint64 timeoutMs) override;
    QByteArray Read(int count) override;
    qint64 BytesAvailable() const override;

    QSerialPort* serialPort() const override { return m_port; }

private:
    void onError(int error);
    // Whether another program holds the line the probe descriptor is open on.
    bool heldElsewhere(int probe, const QString& devicePath) const;
    // Closes the handle, leaving the line shared again.
    void releaseLine();

    QSerialPort* m_port;
};
