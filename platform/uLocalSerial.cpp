#include "platform/uLocalSerial.h"
#include "platform/CPort.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The names a lock file of a line goes by: the device's basename, as
// minicom, cu and lockdev write it (LCK..ttyUSB0, LCK..39 for /dev/pts/39),
// and its path below /dev with '/' as '_', as QSerialPort writes it
// (LCK..pts_39). Both are read: QSerialPort would take a live lock file of
// the other form that it cannot parse for a stale one of its own and delete it.
QStringList lockNames(const QString& devicePath)
{
    QStringList names;
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    for (const QString& path : {devicePath, target}) {
        if (path.isEmpty())
            continue;
        QString below = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
        below.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString& name : {QFileInfo(path).fileName(), below})
            if (!names.contains(name))
                names << name;
    }
    return names;
}

// The owner's pid: ten ASCII digits by convention (QSerialPort's lock file
// starts with its pid in ASCII too), four binary bytes in the oldest form;
// 0 when the file holds neither.
qint64 lockOwner(const QByteArray& head)
{
    bool ok = false;
    const qint64 pid = head.simplified().split(' ').value(0).toLongLong(&ok);
    if (ok)
        return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
    if (head.size() == 4) {
        qint32 binary = 0;
        std::memcpy(&binary, head.constData(), 4);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

// A lock file of a running process marks the line as held. One whose owner
// is gone (a program killed before it could remove it) is stale and does
// not hold the line; QSerialPort replaces a stale one of its own form.
bool uucpLocked(const QString& devicePath)
{
    for (const QString& name : lockNames(devicePath)) {
        for (const char* dir : {"/run/lock/", "/var/lock/"}) {
            QFile lock(QString::fromLatin1(dir) + QStringLiteral("LCK..") + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = lockOwner(lock.read(64));
            if (pid <= 0 || pid == ::getpid())
                continue;
            if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                return true;
        }
    }
    return false;
}

QString devicePathOf(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// "Не могу открыть COM порт" with the code, and a second line naming the
// device with what to do about it.
[[noreturn]] void raiseOpenFailure(const QString& name, int code)
{
    throw EComPort(OpenFailureText(
        code, OpenFailureHint(name.isEmpty() ? QString() : devicePathOf(name), code)));
}

} // namespace

std::unique_ptr<TPortBackend> MakeLocalBackend() { return std::make_unique<TLocalSerial>(); }

TLocalSerial::TLocalSerial(QObject* parent) : TPortBackend(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        const qint64 n = m_port->bytesAvailable();
        if (n > 0 && Received)
            Received(n);
    });
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

TLocalSerial::~TLocalSerial() { releaseLine(); }

void TLocalSerial::releaseLine()
{
    if (!m_port->isOpen())
        return;
    // Exclusive mode is the line's, not the descriptor's: while another
    // program keeps the line open it would outlast us and refuse everyone.
    ::ioctl(m_port->handle(), TIOCNXCL);
    m_port->close();
}

bool TLocalSerial::IsOpen() const { return m_port->isOpen(); }

bool TLocalSerial::heldElsewhere(int probe, const QString& devicePath) const
{
    // Exclusive mode refuses everyone but root, who gets here through it.
    int exclusive = 0;
    if (::ioctl(probe, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return true;
    if (::flock(probe, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(probe, LOCK_UN);
    return uucpLocked(devicePath);
}

void TLocalSerial::Open(const TComPort& settings)
{
    resetFailure();
    const QString& name = settings.Port;
    const QString path = devicePathOf(name);
    m_port->setPortName(name.isEmpty() ? QString() : path);

    const int rate = BaudRateToInt(settings.BaudRate, settings.CustomBaudRate);
    m_port->setBaudRate(rate > 0 ? rate : 9600);
    m_port->setDataBits(QSerialPort::DataBits(5 + int(settings.DataBits)));
    switch (settings.StopBits) {
    case sbOneStopBit:
    // Linux has no 1.5 stop bits; the nearest the line can do is one.
    case sbOne5StopBits: m_port->setStopBits(QSerialPort::OneStop); break;
    case sbTwoStopBits: m_port->setStopBits(QSerialPort::TwoStop); break;
    }
    switch (settings.Parity.Bits) {
    case prNone: m_port->setParity(QSerialPort::NoParity); break;
    case prOdd: m_port->setParity(QSerialPort::OddParity); break;
    case prEven: m_port->setParity(QSerialPort::EvenParity); break;
    case prMark: m_port->setParity(QSerialPort::MarkParity); break;
    case prSpace: m_port->setParity(QSerialPort::SpaceParity); break;
    }
    // Xon/Xoff with both characters at code 0 is no flow control on the wire:
    // the driver would otherwise stop on the standard ^S.
    const TComFlowControl& flow = settings.FlowControl;
    if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow)
        m_port->setFlowControl(QSerialPort::HardwareControl);
    else if ((flow.XonXoffIn || flow.XonXoffOut) && flow.XonChar != 0 && flow.XoffChar != 0)
        m_port->setFlowControl(QSerialPort::SoftwareControl);
    else
        m_port->setFlowControl(QSerialPort::NoFlowControl);

    if (name.isEmpty())
        raiseOpenFailure(name, ENOENT);
    // Another program on the same base would take its replies: the line is
    // ours alone or not at all. The probe also gives the system's code,
    // which QSerialPort does not keep.
    const QByteArray encoded = QFile::encodeName(path);
    const int probe = ::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        raiseOpenFailure(name, errno);
    if (heldElsewhere(probe, path)) {
        ::close(probe);
        raiseOpenFailure(name, EBUSY);
    }
    // The probe stays open until the port is: closing the last descriptor
    // of a line would drop its modem lines in between.
    if (!m_port->open(QIODevice::ReadWrite)) {
        // QSerialPort may have made the line exclusive before it gave up;
        // nobody else had (see heldElsewhere), and while another program
        // keeps the line open the flag would outlive us.
        ::ioctl(probe, TIOCNXCL);
        ::close(probe);
        // The device opened for the probe, so a refusal here is QSerialPort's
        // lock file, held by another program.
        raiseOpenFailure(name, m_port->error() == QSerialPort::DeviceNotFoundError ? ENOENT
                               : m_port->error() == QSerialPort::PermissionError   ? EBUSY
                                                                                   : EIO);
    }
    // QSerialPort makes the line exclusive (TIOCEXCL), which does not stop
    // root; a lock on the device itself does, for every program that asks
    // for it the same way.
    if (::flock(m_port->handle(), LOCK_EX | LOCK_NB) != 0) {
        releaseLine();
        ::close(probe);
        raiseOpenFailure(name, EBUSY);
    }
    ::close(probe);
    // Devices without modem lines (pseudo-terminals) refuse these; that is
    // not a failure of the port.
    if (flow.ControlDTR != dtrHandshake)
        m_port->setDataTerminalReady(flow.ControlDTR == dtrEnable);
    if (flow.ControlRTS == rtsEnable || flow.ControlRTS == rtsDisable)
        m_port->setRequestToSend(flow.ControlRTS == rtsEnable);
    m_port->clear(QSerialPort::AllDirections);
}

void TLocalSerial::Close() { releaseLine(); }

void TLocalSerial::Purge(bool input, bool output)
{
    QSerialPort::Directions d;
    if (input)
        d |= QSerialPort::Input;
    if (output)
        d |= QSerialPort::Output;
    if (m_port->isOpen() && d)
        m_port->clear(d);
}

qint64 TLocalSerial::Write(const QByteArray& text, qint64 timeoutMs)
{
    return writeWithin(*m_port, text, timeoutMs, [this] { m_port->clear(QSerialPort::Output); });
}

QByteArray TLocalSerial::Read(int count)
{
    return m_port->isOpen() ? m_port->read(count) : QByteArray();
}

qint64 TLocalSerial::BytesAvailable() const { return m_port->bytesAvailable(); }

void TLocalSerial::onError(int error)
{
    const auto e = QSerialPort::SerialPortError(error);
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError &&
        e != QSerialPort::WriteError)
        return;
    if (!m_port->isOpen() || failureReported())
        return;
    reportFailure(EIO);
}
