/*
 * Opens, closes, reads and writes one port through a backend, local or network, picked by the
 * port's name, and turns errors into EComPort. A device failure reaches onFailed from the backend
 * and is latched in m_failed; the handle is then released from the event loop. Until Close or
 * CloseAfterFailure clears the latch, the port still counts as connected, Open does nothing, and
 * reading, writing and clearing throw. The rest converts baud rates and flow control settings, and
 * lists and describes ports for the user.
 */
#include "platform/CPort.h"
#include "platform/uNetPort.h"
#include "platform/uRegistry.h"
#include "ui/uLog.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#ifdef Q_OS_WIN
#include "platform/uWinSerial.h"
#else
#include <QSerialPort>
#include <QSerialPortInfo>
#endif

#include <algorithm>
#include <cerrno>

namespace {

struct BaudEntry {
    TBaudRate br;
    int rate;
};
// Both conversions below search this one table, so a rate listed here survives the way there and
// back.
const BaudEntry kBaudRates[] = {
    {br110, 110},     {br300, 300},     {br600, 600},       {br1200, 1200},     {br2400, 2400},
    {br4800, 4800},   {br9600, 9600},   {br14400, 14400},   {br19200, 19200},   {br38400, 38400},
    {br56000, 56000}, {br57600, 57600}, {br115200, 115200}, {br128000, 128000}, {br256000, 256000},
};

// One list for the whole process, made on first use. Nothing locks it.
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

// A value missing from the table, brCustom among them, yields customRate unchanged.
int BaudRateToInt(TBaudRate br, int customRate)
{
    for (const auto& e : kBaudRates)
        if (e.br == br)
            return e.rate;
    return customRate;
}

// 9600 gives br9600, while 250000 gives brCustom; the number itself is then lost unless the caller
// keeps it.
TBaudRate IntToBaudRate(int rate)
{
    for (const auto& e : kBaudRates)
        if (e.rate == rate)
            return e.br;
    return brCustom;
}

// A preset is reported only when all four fields match it: rtsHandshake without OutCTSFlow, or
// XonXoffIn without XonXoffOut, is fcCustom.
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
    // The fields stay as they are, so FlowControl() may still report a preset afterwards.
    case fcCustom: break;
    }
}

TComPort::TComPort(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ComPort"));
    // Connected() and Open() use m_backend without a null check, so it has to exist from
    // construction on.
    chooseBackend();
}

TComPort::~TComPort()
{
    if (m_backend)
        m_backend->Close();
}

void TComPort::chooseBackend()
{
    const bool network = IsNetworkPortName(Port);
    // A backend of the right kind is kept. Otherwise it is replaced and the old one dropped, so
    // Open() comes here only when the port is neither open nor being opened.
    if (m_backend && network == bool(dynamic_cast<TNetPort*>(m_backend.get())))
        return;
    if (network)
        m_backend = std::make_unique<TNetPort>();
    else
        m_backend = MakeLocalBackend();
    m_backend->Received = [this](qint64 n) {
        // The count is capped at 1073741824 before it is narrowed: 3000000000 would not fit an
        // int. Zero is what onFailed passes to announce a failure.
        if (OnRxChar)
            OnRxChar(int(std::min<qint64>(n, 1 << 30)));
    };
    m_backend->Failed = [this](int code, const QString& hint) { onFailed(code, hint); };
}

QSerialPort* TComPort::serialPort() const { return m_backend->serialPort(); }

bool TComPort::LineFixed() const
{
    // A name that does not parse as a network address, or an address of another kind, gives false.
    // The sweep is refused when this is true, as is a write of a differing line mode.
    const auto a = ParseNetAddress(Port);
    return a && a->kind == TNetAddress::Raw;
}

// A port whose device failed stays open for the program until it closes
// it; the handle itself is already released (see onFailed).
bool TComPort::Connected() const { return m_backend->IsOpen() || m_failed; }

void TComPort::SetConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void TComPort::raise(const QString& text, int code)
{
    // Tells the call queued by onFailed that a caller has already learned of the failure by
    // exception, so the receiver is not woken for it again.
    if (m_failed)
        m_failureRaised = true;
    QString message = QStringLiteral("%1 (win error code: %2)").arg(text).arg(code);
    if (!m_failHint.isEmpty())
        message += QStringLiteral("\r\n") + m_failHint;
    throw EComPort(message);
}

QString OpenFailureText(int code, const QString& secondLine)
{
    return QStringLiteral("Не могу открыть COM порт (win error code: %1)\r\n%2")
        .arg(code)
        .arg(secondLine);
}

// The codes are errno values. An empty path is answered first, whatever the code; an unlisted code
// yields the bare path.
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
    // A failed port has to be closed before it can be opened again; until then this returns
    // without an error.
    if (m_opening || m_backend->IsOpen() || m_failed)
        return;
    WriteTraceLog(QStringLiteral("Открытие порта ") + Port, false, true);
    m_failed = false;
    m_failHint.clear();
    // Port may have been changed since the last open, from a local name to a network one or back.
    chooseBackend();
    // A connection over the network takes a moment or more; the user sees
    // it being made and may cancel it.
    const bool network = IsNetworkPortName(Port);
    // The destructor also runs when the backend's Open throws, so m_opening is reset and
    // Connecting(true) is followed by Connecting(false) on failure too. The network flag is a
    // copy, which keeps the two signals paired. m_opening is set before the first signal, so a
    // handler of it that calls Open() gets an immediate return.
    struct Opening {
        TComPort* port;
        bool network;
        Opening(TComPort* p, bool n) : port(p), network(n)
        {
            port->m_opening = true;
            if (network)
                emit port->Connecting(true, port->Port);
        }
        ~Opening()
        {
            port->m_opening = false;
            if (network)
                emit port->Connecting(false, port->Port);
        }
    } opening(this, network);
    m_backend->Open(*this);
    WriteTraceLog(QStringLiteral("Порт открыт"), false, true);
}

void TComPort::CancelOpen()
{
    // Has an effect only while Open() is still running, that is, when called from a handler that
    // runs during it.
    if (m_opening)
        m_backend->CancelOpen();
}

void TComPort::Close()
{
    // A write still waiting ends with what went out; the rest is dropped, so
    // that the close does not wait for a line that may never drain.
    if (m_writing && m_backend->IsOpen()) {
        // A failed purge is ignored, because the handle is closed next either way.
        try {
            m_backend->Purge(false, true);
        } catch (const EComPort&) {
        }
    }
    m_backend->Close();
    // With the latch cleared, a release still queued by onFailed finds nothing to do and does not
    // call the receiver.
    m_failed = false;
    m_failureRaised = false;
    m_failHint.clear();
}

// Differs from Close() in not purging a write that is still waiting.
void TComPort::CloseAfterFailure()
{
    m_backend->Close();
    m_failed = false;
    m_failureRaised = false;
    m_failHint.clear();
}

void TComPort::ClearBuffer(bool input, bool output)
{
    // A failed port throws, but a port that is merely closed is left alone silently.
    if (m_failed)
        raise(QStringLiteral("Ошибка очистки буфера COM порта"), m_failCode);
    if (m_backend->IsOpen() && (input || output))
        m_backend->Purge(input, output);
}

int TComPort::WriteStr(const QByteArray& text)
{
    // Checked before the empty text, so even an empty write throws on a closed port, with EBADF.
    if (m_failed || !m_backend->IsOpen())
        raise(QStringLiteral("Ошибка записи в COM порт"), m_failed ? m_failCode : EBADF);
    if (text.isEmpty())
        return 0;
    // The time allowed grows with the length: a multiplier of 10 and a constant of 100 give 300
    // for 20 bytes. The product is widened first so that it cannot overflow an int.
    const qint64 budget =
        qint64(Timeouts.WriteTotalMultiplier) * text.size() + Timeouts.WriteTotalConstant;
    // Lets a Close() called during the write drop the unsent rest; the guard resets the flag when
    // an exception leaves as well.
    m_writing = true;
    const auto done = qScopeGuard([this] { m_writing = false; });
    const qint64 written = m_backend->Write(text, budget);
    // The device may fail during the write, which sets m_failed through onFailed. That code says
    // more than the general EIO below, so it is tested first.
    if (m_failed)
        raise(QStringLiteral("Ошибка записи в COM порт"), m_failCode);
    if (written < 0)
        raise(QStringLiteral("Ошибка записи в COM порт"), EIO);
    return int(written);
}

int TComPort::ReadStr(QByteArray& text, int count)
{
    if (m_failed)
        raise(QStringLiteral("Ошибка чтения из COM порта"), m_failCode);
    // Whatever text held is replaced. Unlike a write, a read from a closed port gives an empty
    // result and 0 rather than an exception.
    text = m_backend->IsOpen() && count > 0 ? m_backend->Read(count) : QByteArray();
    return int(text.size());
}

void TComPort::onFailed(int code, const QString& hint)
{
    // Only the first failure counts: later ones would overwrite its code and hint, and those after
    // the handle's release are of no interest.
    if (!m_backend->IsOpen() || m_failed)
        return;
    m_failed = true;
    m_failCode = code;
    m_failHint = hint;
    // A vanished device keeps reporting the error for as long as its handle
    // is open, so release the handle at once; then tell the receiver, whose
    // next read raises the failure. Both queued: the error may surface inside
    // a synchronous write or inside the backend's own notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The port was closed between the failure and this call.
            if (!m_failed)
                return;
            m_backend->Close();
            if (OnRxChar && !m_failureRaised)
                OnRxChar(0);
        },
        Qt::QueuedConnection);
}

// The system's list of serial ports: on Linux QSerialPort's with the by-id
// links; on Windows the registry's (further down).
#ifndef Q_OS_WIN
namespace {

QString& byIdFolder()
{
    static QString folder = QStringLiteral("/dev/serial/by-id");
    return folder;
}

QString devicePathOf(const QString& name)
{
    // "ttyUSB0" becomes "/dev/ttyUSB0"; a full path, such as a by-id link, stays as it is.
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// The links udev makes for USB adapters, named by maker, model and serial
// number; they stay the same whichever ttyUSBn the adapter gets.
QStringList byIdLinks()
{
    QStringList links;
    const QDir dir(byIdFolder());
    // QDir::System is needed because the links lead to device nodes, which are not regular files.
    // A missing folder gives an empty list.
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
        // A dangling link has an empty canonical path and is skipped, as is a link to a device not
        // listed above.
        if (!target.isEmpty() && devices.contains(target) && !names.contains(link))
            names << link;
    }
    // Compared character by character, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString TComPort::PortDescription(const QString& name)
{
    if (IsNetworkPortName(name))
        return NetworkPortDescription(name);
    const QString path = devicePathOf(name);
    const QString target = QFileInfo(path).canonicalFilePath();
    QString description, manufacturer, serial;
    // -1 stands for an absent identifier, since 0 is a possible value.
    int vendor = -1, product = -1;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Matching the canonical paths as well lets a by-id link find its adapter. Without a match
        // the description has only the path and, if it differs, the target.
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

void TComPort::SetByIdFolder(const QString& folder)
{
    byIdFolder() = folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}

#else

QStringList TComPort::EnumComPorts()
{
    unsigned long error = 0;
    QStringList names = TWinSerial::SystemPorts(&error);
    if (error != 0)
        throw EComPort(QStringLiteral("Ошибка реестра (win error code: %1)").arg(error));
    for (const QString& p : extraPorts())
        if (!names.contains(p, Qt::CaseInsensitive))
            names << p;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// The system's list names the device behind each port, nothing a user
// would recognise; the name is what there is to say.
QString TComPort::PortDescription(const QString& name) { return name; }

void TComPort::SetByIdFolder(const QString&) {}

#endif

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
    // Four hexadecimal digits with leading zeros: 1027 and 24577 are shown as 0403:6001.
    if (vendorId >= 0 && productId >= 0)
        lines << QStringLiteral("USB: %1:%2")
                     .arg(vendorId, 4, 16, QLatin1Char('0'))
                     .arg(productId, 4, 16, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

void TComPort::AddExtraPort(const QString& path)
{
    if (!extraPorts().contains(path))
        extraPorts() << path;
}

void TComPort::ClearExtraPorts() { extraPorts().clear(); }
