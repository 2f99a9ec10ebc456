// Reply lines flooding in over a real serial port (a pseudo-terminal whose
// far end this program writes), received by the program's own port, line
// buffer and receiver, logged and shown (and now also written to the session
// log file, as the program does): the code path before (its log and view
// are kept in uPreviousTrafficLog.h) beside the present one, in one run.
//   MB/s        bytes taken per second with the far end writing flat out;
//   late, max   how late a 10 ms timer fires at worst meanwhile (how long
//               the window may not answer the window manager's ping);
//   memory      growth of the process over 4 s of a flood, after 6 s;
//   CPU         share of a core the UI thread uses at 115200 baud
//               (11.5 KB/s of reply lines).
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uReplyHandlers.h"
#include "link/uRxLineBuffer.h"
#include "link/uSessionLog.h"
#include "link/uTrafficLog.h"
#include "platform/CPort.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"
#include "windows/uTerm.h"

#include "BenchChild.h"
#include "uPreviousTrafficLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024)
                             : 0;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int child(bool old, bool shown, int rate)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    // The far end must not echo back what it writes.
    int keep = open(ptsname(master), O_RDWR | O_NOCTTY);

    CreateApplicationWindows();
    Form1->show();
    std::unique_ptr<before::Terminal> oldTerm;
    QTemporaryDir logs;
    std::unique_ptr<TSessionLog> session;
    std::atomic<qint64> taken{0};
    if (old) {
        oldTerm = std::make_unique<before::Terminal>();
        if (shown)
            oldTerm->showNow();
        Form1->ComPort->OnRxChar = [&taken](int count) {
            QByteArray chunk;
            Form1->ComPort->ReadStr(chunk, count);
            taken += chunk.size();
            RxLineBuffer.Append(chunk);
            QByteArray raw;
            while (RxLineBuffer.TakeLine(raw)) {
                if (raw.isEmpty())
                    continue;
                const QString line = FromWire(raw);
                before::TraceToTerminal(line, false, false);
                DispatchReply(line);
            }
        };
    } else {
        // As the program runs: the session log file written too.
        session = std::make_unique<TSessionLog>();
        session->Start(TTrafficLog::instance(), logs.path());
        if (shown)
            Form1->N3Click();
        Form1->ComPort->OnRxChar = [&taken](int count) {
            Form1->ComPortRxChar(count);
            taken += count;
        };
    }
    Form1->ComPort->Port = slave;
    Form1->ComPort->BaudRate = br115200;
    Form1->ComPort->Open();
    QApplication::processEvents();

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        QByteArray line = "RSSI 00:1A:2B:3C:4D:01 -40 Абонент\r\n";
        QByteArray burst;
        for (int i = 0; i < 200; ++i)
            burst += line;
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        while (!stop) {
            if (rate > 0) {
                const qint64 due = clock.elapsed() * rate / 1000;
                if (sent + line.size() > due) {
                    usleep(1000);
                    continue;
                }
                if (write(master, line.constData(), size_t(line.size())) > 0)
                    sent += line.size();
            } else {
                const ssize_t n = write(master, burst.constData(), size_t(burst.size()));
                if (n > 0)
                    sent += n;
            }
        }
    });

    qint64 latest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        latest = std::max(latest, sinceTick.nsecsElapsed() - 10000000);
        sinceTick.restart();
    });
    // Settle (a flood fills the log to its bound), then measure.
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(6000);
    const qint64 taken0 = taken;
    const double rss0 = rssMiB();
    const double cpu0 = threadCpuSeconds();
    tick.start();
    sinceTick.start();
    latest = 0;
    QElapsedTimer run;
    run.start();
    runFor(4000);
    const double seconds = double(run.nsecsElapsed()) / 1e9;
    const double cpu = (threadCpuSeconds() - cpu0) / seconds;
    const double mbs = double(taken - taken0) / seconds / 1e6;
    const double grown = rssMiB() - rss0;
    stop = true;
    Form1->ComPort->Close();
    // Unblock a writer stuck on a full pty.
    char sink[65536];
    fcntl(keep, F_SETFL, O_NONBLOCK);
    while (read(keep, sink, sizeof sink) > 0) {
    }
    close(keep);
    close(master);
    writer.join();
    std::printf("mbs=%.2f\nlate=%.1f\ncpu=%.1f\ngrown=%.1f\n", mbs, double(latest) / 1e6, cpu * 100,
                grown);
    std::fflush(stdout);
    oldTerm.reset();
    DestroyApplicationWindows();
    session.reset();
    return 0;
}

QMap<QString, double> runChild(bool old, bool shown, int rate)
{
    return RunSelfFor({old ? QStringLiteral("before") : QStringLiteral("now"),
                       shown ? QStringLiteral("shown") : QStringLiteral("hidden"),
                       QString::number(rate)});
}

void row(const char* label, double before, double now, const char* unit)
{
    std::printf("  %-34s %10.2f %10.2f  %s\n", label, before, now, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        HeadlessRun headless;
        QApplication app(argc, argv);
        InitDialogTitle();
        return child(QByteArray(argv[1]) == "before", QByteArray(argv[2]) == "shown",
                     atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    std::printf("reply lines over a pseudo-terminal into the program, before and now\n");
    std::printf("  %-34s %10s %10s\n", "", "before", "now");
    for (const bool shown : {true, false}) {
        const QMap<QString, double> b = runChild(true, shown, 0);
        const QMap<QString, double> n = runChild(false, shown, 0);
        std::printf("flood, terminal %s\n", shown ? "shown" : "hidden");
        row("taken", b.value("mbs"), n.value("mbs"), "MB/s");
        row("10 ms timer late, at worst", b.value("late"), n.value("late"), "ms");
        row("memory grown in 4 s, after 6 s", b.value("grown"), n.value("grown"), "MiB");
    }
    const QMap<QString, double> b = runChild(true, true, 11520);
    const QMap<QString, double> n = runChild(false, true, 11520);
    std::printf("115200 baud, terminal shown\n");
    row("UI thread", b.value("cpu"), n.value("cpu"), "% of a core");
    row("10 ms timer late, at worst", b.value("late"), n.value("late"), "ms");
    return 0;
}
