// Cost of a line appended to the traffic log, early in the log and at
// 100 000 lines, with the terminal window shown (offscreen) and hidden, and
// the memory the lines take.
//
// Traffic is replayed as the program makes it: a sent command (bold, after
// an empty line) and three reply lines, Cyrillic among them. Each figure is
// the mean over 1000 lines starting at the line given:
//   append      TraceToTerminal alone, everything it does at once included;
//   +events     the append and the passes of the event loop, in which the
//               view lays out, scrolls and repaints;
// with a pass after every line, and with lines arriving in bursts of 25 as
// a table reply brings them.
//
// Without arguments the program runs itself twice, hidden and shown, so that
// each memory figure starts from a fresh process.
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"
#include "windows/uTerm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextDocument>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kWindow = 1000;

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024)
                             : 0;
}

int g_line = 0;

void appendLine()
{
    const int i = g_line++;
    switch (i % 4) {
    case 0: TraceToTerminal(QStringLiteral("SEND RSSI %1").arg(i % 5), true, true); break;
    case 1:
        TraceToTerminal(QStringLiteral("RSSI %1 -%2").arg(i % 5).arg(40 + i % 50), false, false);
        break;
    case 2:
        TraceToTerminal(QStringLiteral("Абонент %1: уровень сигнала в норме").arg(i), false, false);
        break;
    default:
        TraceToTerminal(
            QStringLiteral("00:1A:2B:3C:4D:%1 OK").arg(i % 100, 2, 10, QLatin1Char('0')), false,
            false);
        break;
    }
}

// Mean microseconds per line over kWindow lines, in passes of perPass lines;
// appendOnly counts the appends alone.
double measure(int perPass, double* appendOnly)
{
    qint64 appendNs = 0;
    QElapsedTimer all;
    all.start();
    for (int k = 0; k < kWindow; k += perPass) {
        for (int j = 0; j < perPass; ++j) {
            QElapsedTimer one;
            one.start();
            appendLine();
            appendNs += one.nsecsElapsed();
        }
        QApplication::processEvents();
    }
    if (appendOnly)
        *appendOnly = double(appendNs) / kWindow / 1000.0;
    return double(all.nsecsElapsed()) / kWindow / 1000.0;
}

int run(bool shown, int total)
{
    CreateApplicationWindows();
    Form1->show();
    if (shown)
        Form1->N3Click();
    QApplication::processEvents();

    std::printf("terminal %s, %d lines\n", shown ? "shown" : "hidden", total);
    std::printf("%-12s %22s %22s\n", "", "1 line per pass", "25 lines per pass");
    std::printf("%-12s %10s %11s %10s %11s\n", "from line", "append us", "+events us", "append us",
                "+events us");
    const int marks[] = {0, 10000, 50000, total - 3 * kWindow};
    const double rss0 = rssMiB();
    for (int mark : marks) {
        if (mark < g_line || mark + 3 * kWindow > total)
            continue;
        while (g_line < mark) {
            for (int j = 0; j < 100; ++j)
                appendLine();
            QApplication::processEvents();
        }
        const int from = g_line + 1;
        double append1 = 0, append25 = 0;
        const double single = measure(1, &append1);
        const double burst = measure(25, &append25);
        std::printf("%-12d %10.2f %11.2f %10.2f %11.2f\n", from, append1, single, append25, burst);
    }
    while (g_line < total)
        appendLine();
    QApplication::processEvents();
    const double used = rssMiB() - rss0;
    std::printf("memory: %.1f MiB for %d lines (%d blocks), %.1f MiB per 100 000 lines\n", used,
                total, TrafficLog()->blockCount(), used * 100000.0 / total);
    DestroyApplicationWindows();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int total = argc > 2 ? std::max(10 * kWindow, atoi(argv[2])) : 100000;
    if (mode != "hidden" && mode != "shown") {
        QCoreApplication app(argc, argv);
        std::printf(
            "traffic log appends; goal: flat, <= 20 us per line at 100 000 lines, shown\n\n");
        std::fflush(stdout);
        for (const char* m : {"hidden", "shown"}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(m), QString::number(total)});
            p.waitForFinished(-1);
            std::printf("\n");
            std::fflush(stdout);
        }
        return 0;
    }

    HeadlessRun headless;
    QApplication app(argc, argv);
    InitDialogTitle();
    const int rc = run(mode == "shown", total);
    std::fflush(stdout);
    return rc;
}
