#pragma once
// The serial line on Windows, on the Win32 communications API. QSerialPort
// is not used there: under Wine it opens and writes but never receives, and
// the program is tested under Wine.
//
// Received characters are watched by an event thread of its own, which only
// tells the owning (UI) thread that some wait; every read, write and setting
// happens on the owning thread.

#include "platform/uPortBackend.h"

#include <QStringList>

#include <atomic>
#include <thread>

class TWinSerial : public TPortBackend {
public:
    explicit TWinSerial(QObject* parent = nullptr);
    ~TWinSerial() override;

    // Opens "\\.\name" with the port's settings (line, flow control, buffers,
    // time-outs). ERROR_ACCESS_DENIED means another program holds the line.
    void Open(const TComPort& settings) override;
    void Close() override;
    bool IsOpen() const override { return m_handle != nullptr; }
    void Purge(bool input, bool output) override;
    qint64 Write(const QByteArray& text, qint64 timeoutMs) override;
    QByteArray Read(int count) override;
    qint64 BytesAvailable() const override;

    // The names of the serial ports the system lists under
    // HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, sorted as text
    // without regard to case; on failure *error holds the system's code.
    static QStringList SystemPorts(unsigned long* error);

private:
    void watch();
    void notify(bool failed, unsigned long code);

    void* m_handle = nullptr; // the line (HANDLE)
    void* m_stop = nullptr;   // tells the event thread to end (HANDLE)
    std::thread m_watcher;
    std::atomic<bool> m_notifyPending{false};
    // A write waiting in the event loop (its OVERLAPPED and loop), so that a
    // close from a handler meanwhile can cancel it and end the wait.
    void* m_writing = nullptr;
    class QEventLoop* m_writeLoop = nullptr;
    qint64 m_writtenAtClose = -1;
};
