#include "cli/CliSession.h"

#include "cli/CliOutput.h"
#include "cli/CliSignals.h"
#include "link/uReceiver.h"
#include "ops/uLineSweep.h"
#include "platform/CPortStore.h"
#include "platform/uNetPort.h"
#include "platform/uRegistry.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

QString parityName(TParityBits p)
{
    switch (p) {
    case prNone: return QStringLiteral("none");
    case prOdd: return QStringLiteral("odd");
    case prEven: return QStringLiteral("even");
    case prMark: return QStringLiteral("mark");
    case prSpace: return QStringLiteral("space");
    }
    return QString();
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("Ctrl-C");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGPIPE: return QStringLiteral("SIGPIPE");
    default: return QStringLiteral("сигнал %1").arg(signal);
    }
}

// The process that holds the port's lock file (QSerialPort locks the port
// it opens, so the wizard and every rflink do), if it is alive and not this
// one. The lock is named after the device's path below /dev, '/' made '_'.
#ifdef Q_OS_WIN
// Its failures are the system's error codes.
bool isMissingDevice(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}
QString codeText(int code) { return qt_error_string(code); }
// Another program holding the line is refused as "access denied".
bool isDenied(int) { return false; }
bool isBusy(int code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }
#else
bool isMissingDevice(int code) { return code == ENOENT || code == ENODEV || code == ENXIO; }
QString codeText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
bool isDenied(int code) { return code == EACCES || code == EPERM; }
bool isBusy(int code) { return code == EBUSY; }
#endif

QString lockHolder(const QString& path)
{
#ifdef Q_OS_WIN
    // Windows gives a line to one program alone and names none: the refusal
    // (access denied) is all there is to tell.
    (void)path;
    return QString();
#else
    QString device = QFileInfo(path).canonicalFilePath();
    if (!device.startsWith(QLatin1String("/dev/")))
        return QString();
    device = device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QLockFile lock(QStringLiteral("/var/lock/LCK..") + device);
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0 || pid == ::getpid())
        return QString();
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return QString();
    return app.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                         : QStringLiteral("%1, PID %2").arg(app).arg(pid);
#endif
}

// The port's own hint says "Обновить", the wizard's button; here it is a command.
QString missingHint(const QString& path)
{
    return path + QStringLiteral(": устройство не найдено. Проверьте кабель и имя порта (rflink "
                                 "ports).");
}

} // namespace

#ifdef Q_OS_WIN
// A port is named by itself ("COM7").
QString DevicePath(const QString& port) { return port; }
#else
QString DevicePath(const QString& port)
{
    // A network port is named by its address.
    if (IsNetworkPortName(port) || port.startsWith(QLatin1Char('/')))
        return port;
    return QStringLiteral("/dev/") + port;
}
#endif

QJsonObject LineModeJson(const LineMode& mode)
{
    return {{QStringLiteral("baud"), BaudRateToInt(mode.baud)},
            {QStringLiteral("dataBits"), 5 + int(mode.dataBits)},
            {QStringLiteral("parity"), parityName(mode.parity)},
            {QStringLiteral("stopBits"), mode.stopBits == sbOneStopBit     ? 1.0
                                         : mode.stopBits == sbOne5StopBits ? 1.5
                                                                           : 2.0},
            {QStringLiteral("text"), LineModeArgument(mode)}};
}

TCliSession::TCliSession(const Common& common) : m_common(common)
{
    ApplyOutputOptions(common);

    // The wizard's own key; read only, written back only with --save.
    const QString key = kRegistryPath + QStringLiteral("\\") + m_port.objectName();
    bool stored = RegistryKeyExists(key);
    if (stored) {
        try {
            m_port.LoadSettings(kRegistryPath);
        } catch (const EComPort& e) {
            // As the wizard: reported, and the run goes on with the defaults;
            // but a port name from a broken store is not one to open.
            PrintNotice(e.Message());
            stored = false;
        }
    }
    if (!common.port.isEmpty())
        m_port.Port = common.port;
    else if (!stored || m_port.Port.isEmpty())
        throw Failure{exUsage, QStringLiteral("--port: не указан порт, а в настройках мастера "
                                              "его нет")};
    if (common.line) {
        RequireLineControl(QStringLiteral("--line"));
        SetLineValues(m_port, *common.line);
    }

    m_host.Port = &m_port;
    m_host.Trace = common.trace;
    m_port.OnRxChar = [this](int count) { ReceiveFromPort(&m_port, count); };
    SetLinkHost(&m_host);
    PendingCommand = ckNone;
    // Every document names the port and its line as it stands then.
    SetLiveContext([this] { return PortJson(); });

    SetStopHandler([this] { interrupted(); });
    if (StopRequested())
        interrupted();
}

TCliSession::~TCliSession()
{
    // The error document is written after the session: as the port stood last.
    const QJsonObject last = PortJson();
    for (auto it = last.begin(); it != last.end(); ++it)
        SetContext(it.key(), it.value());
    SetLiveContext(nullptr);
    SetStopHandler(nullptr);
    PendingCommand = ckNone;
    try {
        m_port.Close();
    } catch (const EComPort&) {
    }
    SetLinkHost(nullptr);
}

void TCliSession::interrupted()
{
    if (m_interrupted)
        return;
    m_interrupted = true;
    // Every wait ends at once; a sweep ends after its current try.
    SetApplicationTerminated(true);
    AbortSearch = true;
    m_port.CancelOpen();
    if (OnInterrupt)
        OnInterrupt();
}

void TCliSession::RequireLineControl(const QString& what) const
{
    if (m_port.LineFixed())
        throw Failure{exUsage, QStringLiteral("%1: параметры линии порта %2 задаёт сервер, "
                                              "программа не может их изменить (нужен адрес "
                                              "rfc2217://)")
                                   .arg(what, m_port.Port)};
}

void TCliSession::failOpen(const QString& message) const
{
    // The port says "Не могу открыть COM порт (win error code: N)", then what
    // to do about it on a line of its own; on Linux the code is the errno.
    const QString path = DevicePath(m_port.Port);
    QString first = message.section(QStringLiteral("\r\n"), 0, 0);
    QString hint = message.section(QStringLiteral("\r\n"), 1);
    static const QRegularExpression codeRe(QStringLiteral("\\s*\\(win error code: (\\d+)\\)"));
    const auto m = codeRe.match(first);
    const int code = m.hasMatch() ? m.captured(1).toInt() : 0;
    first.remove(codeRe);

    QString reason = QStringLiteral("port-failed");
    const QString holder = lockHolder(path);
    if (!holder.isEmpty()) {
        reason = QStringLiteral("port-busy");
        hint = QStringLiteral("%1: порт уже открыт (%2). Закройте ту программу или выберите "
                              "другой порт.")
                   .arg(path, holder);
    } else if (isMissingDevice(code)) {
        reason = QStringLiteral("port-missing");
        hint = missingHint(path);
    } else {
        if (isDenied(code))
            reason = QStringLiteral("permission");
        else if (isBusy(code))
            reason = QStringLiteral("port-busy");
        if (hint.isEmpty() || hint == path)
            hint = OpenFailureHint(path, code);
    }
    QString text = first;
    if (code)
        text += QStringLiteral(" — ") + codeText(code);
    // The hint names the path; where it has nothing to add, the path alone.
    text += QStringLiteral(". ") + (hint.isEmpty() ? path : hint);
    throw Failure{exPortFailed, text, false, reason, code, QString()};
}

void TCliSession::Open()
{
    try {
        m_port.Open();
    } catch (const EComPort& e) {
        failOpen(e.Message());
    }
    if (!m_port.Connected())
        failOpen(QStringLiteral("Не удалось открыть COM-порт"));
}

void TCliSession::CheckInterruptedOrFailed() const
{
    // The shell's convention: 128 + the signal, 130 for Ctrl-C.
    if (m_interrupted && StopSignal())
        throw Failure{ExitCode(128 + StopSignal()),
                      QStringLiteral("прервано (%1)").arg(signalName(StopSignal())), false,
                      QStringLiteral("interrupted")};
    // Told on stderr when the write failed.
    if (m_interrupted)
        throw Failure{exRefused, QStringLiteral("запись в стандартный вывод не удалась"), true,
                      QStringLiteral("output-failed"), OutputError()};
    if (m_host.PortFailed)
        throw Failure{exPortFailed, m_host.FailureText, true, m_host.FailureReason,
                      m_host.FailureErrno};
}

TCommandResult TCliSession::Send(const QString& text, TCommandKind kind, int timeoutMs, bool quiet)
{
    return Checked(SendCommand(text, kind, quint32(timeoutMs), quiet), quiet);
}

TCommandResult TCliSession::Checked(TCommandResult r, bool quiet) const
{
    CheckInterruptedOrFailed();
    switch (r) {
    case crDone:
    case crTimedOut: break;
    // Without quiet the engine has told the user already, in these words.
    case crPortClosed: throw Failure{exPortFailed, QStringLiteral("COM-порт закрыт"), !quiet};
    case crWriteFailed:
        throw Failure{exPortFailed, QStringLiteral("Ошибка записи в COM-порт"), !quiet};
    case crBusy:
        throw Failure{exRefused, QStringLiteral("Выполняется обработка предыдущей команды"),
                      !quiet};
    }
    return r;
}

void TCliSession::SaveIfAsked()
{
    if (!m_common.save)
        return;
    try {
        m_port.StoreSettings(kRegistryPath);
    } catch (const EComPort& e) {
        throw Failure{exPortFailed, e.Message()};
    }
}

QJsonObject TCliSession::PortJson() const
{
    return {{QStringLiteral("port"), DevicePath(m_port.Port)},
            {QStringLiteral("line"), LineModeJson(LineModeOf(m_port))}};
}

} // namespace cli
