#include "platform/uPortBackend.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// How long a write may hold the UI thread before it waits in the event loop.
constexpr qint64 kBlockingWriteMs = 100;
} // namespace

void TPortBackend::reportFailure(int code, const QString& hint)
{
    if (m_failed)
        return;
    m_failed = true;
    if (m_writeLoop)
        m_writeLoop->quit();
    if (Failed)
        Failed(code, hint);
}

qint64 TPortBackend::writeWithin(QIODevice& device, const QByteArray& wire, qint64 timeoutMs,
                                 const std::function<void()>& dropPending)
{
    const bool& failed = m_failed;
    const qint64 queued = device.write(wire);
    if (queued < 0)
        return -1;
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : 1000);
    qint64 written = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &device, &QIODevice::bytesWritten, &device, [&written](qint64 n) { written += n; });

    // An ordinary command drains at once. What is still going out after a
    // moment (a slow line, a device that does not take it) drains with the
    // event loop running, so the window stays alive through the whole write
    // time-out, which may be minutes for a long line.
    const QDeadlineTimer blocking(std::min<qint64>(kBlockingWriteMs, deadline.remainingTime()));
    while (device.bytesToWrite() > 0 && !blocking.hasExpired() && !failed) {
        if (!device.waitForBytesWritten(int(std::max<qint64>(1, blocking.remainingTime()))))
            break;
    }
    if (device.isOpen() && device.bytesToWrite() > 0 && !failed && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&device, &QIODevice::bytesWritten, &loop, [&device, &loop] {
            if (device.bytesToWrite() == 0)
                loop.quit();
        });
        QObject::connect(&device, &QIODevice::aboutToClose, &loop, &QEventLoop::quit);
        timer.start(int(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        QEventLoop* outer = std::exchange(m_writeLoop, &loop);
        loop.exec();
        m_writeLoop = outer;
    }
    QObject::disconnect(counting);
    if (failed)
        return queued;
    // Closed meanwhile (by a handler that ran in the loop): what had gone out.
    if (!device.isOpen())
        return std::min(written, queued);
    const qint64 pending = device.bytesToWrite();
    if (pending > 0 && dropPending)
        dropPending(); // what missed the time-out is not sent later
    return queued - pending;
}
