#include "cli/CliSession.h"

#include "cli/CliOutput.h"
#include "link/uReceiver.h"
#include "ops/uLineSweep.h"
#include "platform/CPortStore.h"
#include "platform/uNetPort.h"
#include "platform/uRegistry.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

#ifdef Q_OS_WIN
// Ctrl-C and Ctrl-Break come on a thread the system starts for them; the
// handler only posts them to the event loop, where the session is.
std::function<void(int)> g_onConsoleSignal;

BOOL WINAPI onConsoleCtrl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (g_onConsoleSignal)
                g_onConsoleSignal(SIGINT);
        },
        Qt::QueuedConnection);
    return TRUE;
}
#else
// Ctrl-C reaches the event loop through a pipe: the handler only writes a byte.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
#endif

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

#ifdef Q_OS_WIN
// A port is named by itself ("COM7"); its failures are the system's error codes.
QString devicePath(const QString& port) { return port; }
bool isMissingDevice(int code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}
QString codeText(int code) { return qt_error_string(code); }
#else
QString devicePath(const QString& port)
{
    // A network port is named by its address.
    if (IsNetworkPortName(port) || port.startsWith(QLatin1Char('/')))
        return port;
    return QStringLiteral("/dev/") + port;
}
bool isMissingDevice(int code) { return code == ENOENT || code == ENODEV || code == ENXIO; }
QString codeText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
#endif

#ifdef Q_OS_WIN
// Windows gives a line to one program alone and names none: the refusal
// (access denied) is all there is to tell.
QString lockHolder(const QString&) { return QString(); }
#else
// The process that holds the port's lock file (QSerialPort locks the port
// it opens, so the wizard and every rflink do), if it is alive and not this
// one. The lock is named after the device's path below /dev, '/' made '_'.
QString lockHolder(const QString& path)
{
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
}
#endif

// The port's own hint says "Обновить", the wizard's button; here it is a command.
QString missingHint(const QString& path)
{
    return path + QStringLiteral(": устройство не найдено. Проверьте кабель и имя порта (rflink "
                                 "ports).");
}

} // namespace

QJsonObject LineModeJson(const LineMode& mode)
{
    return {{QStringLiteral("baud"), BaudRateToInt(mode.baud)},
            {QStringLiteral("dataBits"), 5 + int(mode.dataBits)},
            {QStringLiteral("parity"), parityName(mode.parity)},
            {QStringLiteral("stopBits"), mode.stopBits == sbOneStopBit     ? 1.0
                                         : mode.stopBits == sbOne5StopBits ? 1.5
                                                                           : 2.0}};
}

TCliSession::TCliSession(const Common& common) : m_common(common)
{
    SetJsonOutput(common.json);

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

#ifdef Q_OS_WIN
    g_onConsoleSignal = [this](int signal) { interrupted(signal); };
    ::SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
#else
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_signalPipe[0] = g_signalPipe[1] = -1;
    if (g_signalPipe[0] >= 0) {
        m_sigint = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_sigint.get(), &QSocketNotifier::activated, [this] {
            char buf[16];
            ssize_t n = 0;
            int signal = SIGINT;
            while ((n = ::read(g_signalPipe[0], buf, sizeof buf)) > 0)
                signal = buf[n - 1];
            interrupted(signal);
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
#endif
}

TCliSession::~TCliSession()
{
#ifdef Q_OS_WIN
    ::SetConsoleCtrlHandler(onConsoleCtrl, FALSE);
    g_onConsoleSignal = nullptr;
#endif
    m_sigint.reset();
    PendingCommand = ckNone;
    try {
        m_port.Close();
    } catch (const EComPort&) {
    }
    SetLinkHost(nullptr);
}

void TCliSession::interrupted(int signal)
{
    if (m_interrupted)
        return;
    m_interrupted = true;
    m_signal = signal;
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
    // to do about it on a line of its own.
    const QString path = devicePath(m_port.Port);
    const QString first = message.section(QStringLiteral("\r\n"), 0, 0);
    QString hint = message.section(QStringLiteral("\r\n"), 1);
    static const QRegularExpression codeRe(QStringLiteral("code: (\\d+)\\)"));
    const auto m = codeRe.match(first);
    const int code = m.hasMatch() ? m.captured(1).toInt() : 0;

    const QString holder = lockHolder(path);
    if (!holder.isEmpty())
        hint = QStringLiteral("%1: порт уже открыт (%2). Закройте ту программу или выберите "
                              "другой порт.")
                   .arg(path, holder);
    else if (isMissingDevice(code))
        hint = missingHint(path);
    else if (hint.isEmpty())
        hint = OpenFailureHint(path, code);
    QString text = first;
    if (code)
        text += QStringLiteral(" — ") + codeText(code);
    if (!hint.isEmpty())
        text += QStringLiteral(". ") + hint;
    throw Failure{exPortFailed, text};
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
    if (m_interrupted)
        throw Failure{ExitCode(128 + m_signal),
                      m_signal == SIGINT ? QStringLiteral("прервано (Ctrl-C)")
                                         : QStringLiteral("прервано (сигнал %1)").arg(m_signal)};
    if (m_host.PortFailed)
        throw Failure{exPortFailed, m_host.FailureText, true};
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
    return {{QStringLiteral("port"), devicePath(m_port.Port)},
            {QStringLiteral("line"), LineModeJson(LineModeOf(m_port))}};
}

} // namespace cli
