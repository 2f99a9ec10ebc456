#include "cli/CliSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

bool g_requested = false;
int g_signal = 0;
std::function<void()> g_handler;

#ifdef Q_OS_WIN
// Ctrl-C and Ctrl-Break come on a thread the system starts for them; the
// handler only posts them to the event loop.
BOOL WINAPI onConsoleCtrl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { RequestStop(SIGINT); }, Qt::QueuedConnection);
    return TRUE;
}
#else
// The handler only writes a byte into a pipe; the event loop reads it.
int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}
#endif

} // namespace

void WatchSignals()
{
#ifdef Q_OS_WIN
    ::SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
#else
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0)
            RequestStop(buf[0]);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaction(s, &sa, nullptr);
#endif
}

int StopSignal() { return g_signal; }
bool StopRequested() { return g_requested; }

void RequestStop(int signal)
{
    if (g_requested)
        return;
    g_requested = true;
    g_signal = signal;
    if (g_handler)
        g_handler();
}

void SetStopHandler(std::function<void()> handler) { g_handler = std::move(handler); }

} // namespace cli
