// Cost of one line appended to the traffic log with the terminal shown, early
// in the log and at 100 000 lines, and the memory the lines take.
//
// Traffic is replayed as it arrives: a sent command (bold, after an empty
// line) and three reply lines, Cyrillic among them, with a pass of the event
// loop after every line so that the view lays out, scrolls and paints as it
// would in the program.
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "ui/uDialogs.h"
#include "windows/uTerm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <unistd.h>

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : 0;
}

void appendLine(int i)
{
    switch (i % 4) {
    case 0: TraceToTerminal(QStringLiteral("SEND RSSI %1").arg(i % 5), true, true); break;
    case 1: TraceToTerminal(QStringLiteral("RSSI %1 -%2").arg(i % 5).arg(40 + i % 50), false, false); break;
    case 2: TraceToTerminal(QStringLiteral("Абонент %1: уровень сигнала в норме").arg(i), false, false); break;
    default: TraceToTerminal(QStringLiteral("00:1A:2B:3C:4D:%1 OK").arg(i % 100, 2, 10, QLatin1Char('0')), false, false); break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitDialogTitle();
    CreateApplicationWindows();
    Form1->show();
    const bool hidden = argc > 2 && QByteArray(argv[2]) == "hidden";
    if (!hidden)
        Form1->N3Click();
    QApplication::processEvents();

    const int total = argc > 1 ? std::max(2000, atoi(argv[1])) : 100000;
    const int window = 1000;
    const int marks[] = {0, 10000, 50000, total - window};

    std::printf("traffic log, terminal shown (%s), %d lines\n",
                fTerm->isVisible() ? "visible" : "hidden", total);
    std::printf("%-20s %18s %22s\n", "lines", "append us/line", "append+events us/line");

    const double rss0 = rssMiB();
    QElapsedTimer clock;
    int next = 0;
    for (int m = 0; m < 4; ++m) {
        if (marks[m] < next || marks[m] + window > total)
            continue;
        while (next < marks[m]) {
            appendLine(next++);
            QApplication::processEvents();
        }
        qint64 appendNs = 0;
        clock.start();
        for (int k = 0; k < window; ++k) {
            QElapsedTimer one;
            one.start();
            appendLine(next++);
            appendNs += one.nsecsElapsed();
            QApplication::processEvents();
        }
        const double allNs = double(clock.nsecsElapsed());
        std::printf("%6d .. %-10d %18.2f %22.2f\n", marks[m] + 1, marks[m] + window,
                    double(appendNs) / window / 1000.0, allNs / window / 1000.0);
    }
    const double rss1 = rssMiB();
    const int blocks = TrafficLog()->blockCount();
    std::printf("blocks in the log: %d (empty lines before sent commands included)\n", blocks);
    std::printf("memory: %.1f MiB for %d lines, %.1f MiB per 100 000 lines (%.0f bytes/line)\n",
                rss1 - rss0, total, (rss1 - rss0) * 100000.0 / total,
                (rss1 - rss0) * 1024 * 1024 / total);
    std::printf("goal: flat cost, <= 20 us per line at %d lines\n", total);

    DestroyApplicationWindows();
    return 0;
}
