#pragma once
// One kind of line behind TComPort: the local serial device, a serial
// device server on the network, the Windows communications API. TComPort
// keeps the settings, the failure state and the texts the user reads; a
// backend only moves bytes and applies settings.
//
// Every call comes on the thread that owns the port (the UI thread), and
// Received and Failed are called on that thread too: a backend that watches
// its line from a thread of its own hands what it saw over (a queued call)
// before it calls them.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include <memory>

class QIODevice;
class QSerialPort;
class TComPort;

class TPortBackend : public QObject {
public:
    using QObject::QObject;

    // Opens the line with the port's settings; a refusal is raised as
    // EComPort with the text the user reads.
    virtual void Open(const TComPort& settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Ends an Open still waiting (a network connection being made); it then
    // raises its failure. Nothing to do for a line that opens at once.
    virtual void CancelOpen() {}
    // Discards what waits in the chosen directions (may raise EComPort).
    virtual void Purge(bool input, bool output) = 0;
    // Writes within timeoutMs; the count of text's bytes that went out, or
    // -1 when the line took none. A write that takes longer than a moment
    // keeps the event loop running until it ends.
    virtual qint64 Write(const QByteArray& text, qint64 timeoutMs) = 0;
    // Takes up to count of the characters that have arrived.
    virtual QByteArray Read(int count) = 0;
    virtual qint64 BytesAvailable() const = 0;
    // The QSerialPort a local line runs on, for tests that look at it.
    virtual QSerialPort* serialPort() const { return nullptr; }

    // Set by the port: characters arrived (the count waiting now); the line
    // failed (an error code, and a line for the user on what happened, or
    // empty when the code says it).
    std::function<void(qint64 count)> Received;
    std::function<void(int code, const QString& hint)> Failed;

protected:
    // Tells the port once that the line failed; a write waiting ends.
    void reportFailure(int code, const QString& hint = QString());
    bool failureReported() const { return m_failed; }
    // Forgets a failure when the line is opened again.
    void resetFailure() { m_failed = false; }
    // The write of a QIODevice-based line: at once when it drains within a
    // moment, with the event loop running after that, until timeoutMs. What
    // missed the time-out is dropped by dropPending. The count of wire bytes
    // gone, or -1 when the device took none.
    qint64 writeWithin(QIODevice& device, const QByteArray& wire, qint64 timeoutMs,
                       const std::function<void()>& dropPending);

private:
    bool m_failed = false;
    class QEventLoop* m_writeLoop = nullptr;
};

// The serial line of this machine: one per system, built with that
// system's source files (QSerialPort on Linux, the Win32 API on Windows).
std::unique_ptr<TPortBackend> MakeLocalBackend();
