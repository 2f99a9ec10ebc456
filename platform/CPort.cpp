#include "platform/CPort.h"
#include "platform/uRegistry.h"
#include "ui/uLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include <QFileInfo>

#include <algorithm>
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

// How long a write may hold the UI thread before it waits in the event loop.
constexpr qint64 kBlockingWriteMs = 100;

struct BaudEntry {
    TBaudRate br;
    int rate;
};
const BaudEntry kBaudRates[] = {
    {br110, 110},     {br300, 300},     {br600, 600},       {br1200, 1200},     {br2400, 2400},
    {br4800, 4800},   {br9600, 9600},   {br14400, 14400},   {br19200, 19200},   {br38400, 38400},
    {br56000, 56000}, {br57600, 57600}, {br115200, 115200}, {br128000, 128000}, {br256000, 256000},
};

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

QStringList& extraPorts()
{
    static QStringList ports;
    return ports;
}

} // namespace

EComPort::EComPort(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

int BaudRateToInt(TBaudRate br, int customRate)
{
    for (const auto& e : kBaudRates)
        if (e.br == br)
            return e.rate;
    return customRate;
}

TBaudRate IntToBaudRate(int rate)
{
    for (const auto& e : kBaudRates)
        if (e.rate == rate)
            return e.br;
    return brCustom;
}

TFlowControl TComFlowControl::FlowControl() const
{
    if (ControlRTS == rtsHandshake && OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcHardware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && XonXoffIn && XonXoffOut)
        return fcSoftware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcNone;
    return fcCustom;
}

void TComFlowControl::SetFlowControl(TFlowControl fc)
{
    switch (fc) {
    case fcHardware:
        ControlRTS = rtsHandshake;
        OutCTSFlow = true;
        XonXoffIn = XonXoffOut = false;
        break;
    case fcSoftware:
        ControlRTS = rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = true;
        break;
    case fcNone:
        ControlRTS = rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = false;
        break;
    case fcCustom: break;
    }
}

TComPort::TComPort(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    setObjectName(QStringLiteral("ComPort"));
    connect(m_port, &QSerialPort::readyRead, this, &TComPort::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

TComPort::~TComPort() { releaseLine(); }

// A port whose device failed stays open for the program until it closes
// it; the handle itself is already released (see onError).
bool TComPort::Connected() const { return m_port->isOpen() || m_failed; }

void TComPort::SetConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

bool TComPort::heldElsewhere(int probe) const
{
    // Exclusive mode refuses everyone but root, who gets here through it.
    int exclusive = 0;
    if (::ioctl(probe, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return true;
    if (::flock(probe, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(probe, LOCK_UN);
    return uucpLocked(devicePath());
}

QString TComPort::devicePath() const
{
    if (Port.startsWith(QLatin1Char('/')))
        return Port;
    return QStringLiteral("/dev/") + Port;
}

void TComPort::raise(const QString& text, int code) const
{
    throw EComPort(QStringLiteral("%1 (win error code: %2)").arg(text).arg(code));
}

void TComPort::raiseOpenFailure(int code) const
{
    throw EComPort(QStringLiteral("Не могу открыть COM порт (win error code: %1)\r\n%2")
                       .arg(code)
                       .arg(OpenFailureHint(Port.isEmpty() ? QString() : devicePath(), code)));
}

QString OpenFailureHint(const QString& path, int code)
{
    if (path.isEmpty())
        return QStringLiteral("COM-порт не выбран: выберите порт в списке или нажмите "
                              "\"Обновить\".");
    switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return path + QStringLiteral(": устройство не найдено. Проверьте кабель и адаптер, "
                                     "затем нажмите \"Обновить\".");
    case EACCES:
    case EPERM:
        return path + QStringLiteral(": нет прав доступа. Добавьте пользователя в группу "
                                     "dialout (sudo usermod -aG dialout $USER) и войдите "
                                     "в систему заново.");
    case EBUSY:
        return path + QStringLiteral(": порт занят другой программой (терминал или вторая "
                                     "копия этой программы). Закройте её и повторите.");
    default: return path;
    }
}

void TComPort::Open()
{
    if (m_port->isOpen() || m_failed)
        return;
    WriteTraceLog(QStringLiteral("Открытие порта ") + Port, false, true);
    m_failed = false;
    m_port->setPortName(Port.isEmpty() ? QString() : devicePath());

    const int rate = BaudRateToInt(BaudRate, CustomBaudRate);
    m_port->setBaudRate(rate > 0 ? rate : 9600);
    m_port->setDataBits(QSerialPort::DataBits(5 + int(DataBits)));
    switch (StopBits) {
    case sbOneStopBit:
    // Linux has no 1.5 stop bits; the nearest the line can do is one.
    case sbOne5StopBits: m_port->setStopBits(QSerialPort::OneStop); break;
    case sbTwoStopBits: m_port->setStopBits(QSerialPort::TwoStop); break;
    }
    switch (Parity.Bits) {
    case prNone: m_port->setParity(QSerialPort::NoParity); break;
    case prOdd: m_port->setParity(QSerialPort::OddParity); break;
    case prEven: m_port->setParity(QSerialPort::EvenParity); break;
    case prMark: m_port->setParity(QSerialPort::MarkParity); break;
    case prSpace: m_port->setParity(QSerialPort::SpaceParity); break;
    }
    // Xon/Xoff with both characters at code 0 is no flow control on the wire:
    // the driver would otherwise stop on the standard ^S.
    if (FlowControl.ControlRTS == rtsHandshake && FlowControl.OutCTSFlow)
        m_port->setFlowControl(QSerialPort::HardwareControl);
    else if ((FlowControl.XonXoffIn || FlowControl.XonXoffOut) && FlowControl.XonChar != 0 &&
             FlowControl.XoffChar != 0)
        m_port->setFlowControl(QSerialPort::SoftwareControl);
    else
        m_port->setFlowControl(QSerialPort::NoFlowControl);

    if (Port.isEmpty())
        raiseOpenFailure(ENOENT);
    // Another program on the same base would take its replies: the line is
    // ours alone or not at all. The probe also gives the system's code,
    // which QSerialPort does not keep.
    const QByteArray path = QFile::encodeName(devicePath());
    const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        raiseOpenFailure(errno);
    if (heldElsewhere(probe)) {
        ::close(probe);
        raiseOpenFailure(EBUSY);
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
        raiseOpenFailure(m_port->error() == QSerialPort::DeviceNotFoundError ? ENOENT
                         : m_port->error() == QSerialPort::PermissionError   ? EBUSY
                                                                             : EIO);
    }
    // QSerialPort makes the line exclusive (TIOCEXCL), which does not stop
    // root; a lock on the device itself does, for every program that asks
    // for it the same way.
    if (::flock(m_port->handle(), LOCK_EX | LOCK_NB) != 0) {
        releaseLine();
        ::close(probe);
        raiseOpenFailure(EBUSY);
    }
    ::close(probe);
    // Devices without modem lines (pseudo-terminals) refuse these; that is
    // not a failure of the port.
    if (FlowControl.ControlDTR != dtrHandshake)
        m_port->setDataTerminalReady(FlowControl.ControlDTR == dtrEnable);
    if (FlowControl.ControlRTS == rtsEnable || FlowControl.ControlRTS == rtsDisable)
        m_port->setRequestToSend(FlowControl.ControlRTS == rtsEnable);
    m_port->clear(QSerialPort::AllDirections);
    WriteTraceLog(QStringLiteral("Порт открыт"), false, true);
}

void TComPort::releaseLine()
{
    if (!m_port->isOpen())
        return;
    // Exclusive mode is the line's, not the descriptor's: while another
    // program keeps the line open it would outlast us and refuse everyone.
    ::ioctl(m_port->handle(), TIOCNXCL);
    m_port->close();
}

void TComPort::Close()
{
    releaseLine();
    m_failed = false;
}

void TComPort::CloseAfterFailure()
{
    releaseLine();
    m_failed = false;
}

void TComPort::ClearBuffer(bool input, bool output)
{
    if (m_failed)
        raise(QStringLiteral("Ошибка очистки буфера COM порта"), m_failCode);
    QSerialPort::Directions d;
    if (input)
        d |= QSerialPort::Input;
    if (output)
        d |= QSerialPort::Output;
    if (m_port->isOpen() && d)
        m_port->clear(d);
}

int TComPort::WriteStr(const QByteArray& text)
{
    if (m_failed || !m_port->isOpen())
        raise(QStringLiteral("Ошибка записи в COM порт"), m_failed ? m_failCode : EBADF);
    if (text.isEmpty())
        return 0;
    const qint64 queued = m_port->write(text);
    if (queued < 0)
        raise(QStringLiteral("Ошибка записи в COM порт"), EIO);
    const qint64 budget =
        qint64(Timeouts.WriteTotalMultiplier) * text.size() + Timeouts.WriteTotalConstant;
    const QDeadlineTimer deadline(budget > 0 ? budget : 1000);
    qint64 written = 0;
    const QMetaObject::Connection counting =
        connect(m_port, &QSerialPort::bytesWritten, this, [&written](qint64 n) { written += n; });

    // An ordinary command drains at once. What is still going out after a
    // moment (a slow line, a device that does not take it) drains with the
    // event loop running, so the window stays alive through the whole write
    // time-out, which may be minutes for a long line.
    const QDeadlineTimer blocking(std::min<qint64>(kBlockingWriteMs, deadline.remainingTime()));
    while (m_port->bytesToWrite() > 0 && !blocking.hasExpired() && !m_failed) {
        if (!m_port->waitForBytesWritten(int(std::max<qint64>(1, blocking.remainingTime()))))
            break;
    }
    if (m_port->isOpen() && m_port->bytesToWrite() > 0 && !m_failed && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(m_port, &QSerialPort::bytesWritten, &loop, [this, &loop] {
            if (m_port->bytesToWrite() == 0)
                loop.quit();
        });
        connect(m_port, &QSerialPort::errorOccurred, &loop, &QEventLoop::quit);
        connect(m_port, &QIODevice::aboutToClose, &loop, &QEventLoop::quit);
        timer.start(int(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        loop.exec();
    }
    disconnect(counting);
    if (m_failed)
        raise(QStringLiteral("Ошибка записи в COM порт"), m_failCode);
    // Closed meanwhile (by a handler that ran in the loop): what had gone out.
    if (!m_port->isOpen())
        return int(std::min(written, queued));
    const qint64 pending = m_port->bytesToWrite();
    if (pending > 0)
        m_port->clear(QSerialPort::Output); // what missed the time-out is not sent later
    return int(queued - pending);
}

int TComPort::ReadStr(QByteArray& text, int count)
{
    if (m_failed)
        raise(QStringLiteral("Ошибка чтения из COM порта"), m_failCode);
    text = m_port->isOpen() && count > 0 ? m_port->read(count) : QByteArray();
    return int(text.size());
}

void TComPort::onReadyRead()
{
    const qint64 n = m_port->bytesAvailable();
    if (n > 0 && OnRxChar)
        OnRxChar(int(std::min<qint64>(n, 1 << 30)));
}

void TComPort::onError(int error)
{
    const auto e = QSerialPort::SerialPortError(error);
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError &&
        e != QSerialPort::WriteError)
        return;
    if (!m_port->isOpen() || m_failed)
        return;
    m_failed = true;
    m_failCode = EIO;
    // A vanished device keeps reporting the error for as long as its handle
    // is open, so release the handle at once; then tell the receiver, whose
    // next read raises the failure. Both queued: the error may surface inside
    // a synchronous write or inside QSerialPort's own notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_failed)
                return;
            releaseLine();
            if (OnRxChar)
                OnRxChar(0);
        },
        Qt::QueuedConnection);
}

namespace {

QString& byIdFolder()
{
    static QString folder = QStringLiteral("/dev/serial/by-id");
    return folder;
}

QString devicePathOf(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// The links udev makes for USB adapters, named by maker, model and serial
// number; they stay the same whichever ttyUSBn the adapter gets.
QStringList byIdLinks()
{
    QStringList links;
    const QDir dir(byIdFolder());
    for (const QFileInfo& fi : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fi.isSymLink())
            links << fi.absoluteFilePath();
    return links;
}

} // namespace

QStringList TComPort::EnumComPorts()
{
    QStringList names;
    QStringList devices; // canonical paths of what is listed
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
        devices << QFileInfo(info.systemLocation()).canonicalFilePath();
    }
    for (const QString& p : extraPorts())
        if (!names.contains(p)) {
            names << p;
            devices << QFileInfo(devicePathOf(p)).canonicalFilePath();
        }
    // A link is offered beside the port it names, so two adapters can be
    // told apart and a stored choice survives re-plugging.
    for (const QString& link : byIdLinks()) {
        const QString target = QFileInfo(link).canonicalFilePath();
        if (!target.isEmpty() && devices.contains(target) && !names.contains(link))
            names << link;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString TComPort::PortDescription(const QString& name)
{
    const QString path = devicePathOf(name);
    const QString target = QFileInfo(path).canonicalFilePath();
    QString description, manufacturer, serial;
    int vendor = -1, product = -1;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation() != path &&
            QFileInfo(info.systemLocation()).canonicalFilePath() != target)
            continue;
        description = info.description();
        manufacturer = info.manufacturer();
        serial = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            vendor = info.vendorIdentifier();
            product = info.productIdentifier();
        }
        break;
    }
    return FormatPortDescription(path, target, description, manufacturer, serial, vendor, product);
}

QString FormatPortDescription(const QString& path, const QString& target,
                              const QString& description, const QString& manufacturer,
                              const QString& serialNumber, int vendorId, int productId)
{
    QStringList lines{path};
    if (!target.isEmpty() && target != path)
        lines << QStringLiteral("Ссылка на ") + target;
    if (!description.isEmpty())
        lines << QStringLiteral("Описание: ") + description;
    if (!manufacturer.isEmpty())
        lines << QStringLiteral("Изготовитель: ") + manufacturer;
    if (!serialNumber.isEmpty())
        lines << QStringLiteral("Серийный номер: ") + serialNumber;
    if (vendorId >= 0 && productId >= 0)
        lines << QStringLiteral("USB: %1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

void TComPort::SetByIdFolder(const QString& folder)
{
    byIdFolder() = folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}

void TComPort::AddExtraPort(const QString& path)
{
    if (!extraPorts().contains(path))
        extraPorts() << path;
}

void TComPort::ClearExtraPorts() { extraPorts().clear(); }
