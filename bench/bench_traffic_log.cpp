// The traffic log and its terminal view under load, the way the program was
// before (a copy of that code path is kept in uPreviousTrafficLog.h) beside
// the way it is now, measured in one run.
//
// Traffic is replayed as the program makes it: a sent command (bold, after
// an empty line) and three reply lines, Cyrillic among them. Figures:
//   us/line     the mean cost of a line, the append and the passes of the
//               event loop in which the view lays out, scrolls and repaints,
//               with 1, 20 (a reply burst at 115200 baud) or 1000 (a flood)
//               lines per pass, over lines 0-10 000 and 90 000-100 000;
//   max pass    the longest single pass of the event loop in that run (how
//               long the window may not answer);
//   memory      growth of the process after 1 000 000 lines, 1000 a pass
//               (before and now) and 1 a pass (now only: the former path
//               would take some ten minutes);
//   saving      1 000 000 lines as rich text: the longest time the window
//               does not answer, and the whole save.
// Each figure comes from a fresh process: `bench_traffic_log` runs itself
// once per path and visibility.
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uTrafficLog.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"
#include "windows/uRtfWriter.h"
#include "windows/uTerm.h"

#include "BenchChild.h"
#include "uPreviousTrafficLog.h"

#include <QApplication>
#include <QElapsedTimer>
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
#include <cstdio>
#include <functional>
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

using Trace = void (*)(const QString&, bool, bool);
Trace g_trace = nullptr;
int g_line = 0;

void appendLine()
{
    const int i = g_line++;
    switch (i % 4) {
    case 0: g_trace(QStringLiteral("SEND RSSI %1").arg(i % 5), true, true); break;
    case 1: g_trace(QStringLiteral("RSSI %1 -%2").arg(i % 5).arg(40 + i % 50), false, false); break;
    case 2:
        g_trace(QStringLiteral("Абонент %1: уровень сигнала в норме").arg(i), false, false);
        break;
    default:
        g_trace(QStringLiteral("00:1A:2B:3C:4D:%1 OK").arg(i % 100, 2, 10, QLatin1Char('0')), false,
                false);
        break;
    }
}

qint64 g_maxPassNs = 0;

void pass()
{
    QElapsedTimer t;
    t.start();
    QApplication::processEvents();
    g_maxPassNs = std::max(g_maxPassNs, t.nsecsElapsed());
}

// Mean microseconds per line over `lines` lines in passes of perPass.
double measure(int lines, int perPass)
{
    QElapsedTimer all;
    all.start();
    for (int k = 0; k < lines; k += perPass) {
        for (int j = 0; j < perPass; ++j)
            appendLine();
        pass();
    }
    return double(all.nsecsElapsed()) / lines / 1000.0;
}

void fillTo(int line, int perPass = 1000)
{
    while (g_line < line) {
        for (int j = 0; j < perPass && g_line < line; ++j)
            appendLine();
        QApplication::processEvents();
    }
}

int child(const QString& what, bool old, bool shown)
{
    CreateApplicationWindows();
    std::unique_ptr<before::Terminal> oldTerm;
    std::function<void()> clear;
    if (old) {
        g_trace = before::TraceToTerminal;
        oldTerm = std::make_unique<before::Terminal>();
        if (shown)
            oldTerm->showNow();
        clear = [] { before::doc().clear(); };
    } else {
        g_trace = TraceToTerminal;
        Form1->show();
        if (shown)
            Form1->N3Click();
        clear = [] { TrafficLog()->clear(); };
    }
    QApplication::processEvents();

    if (what == QLatin1String("passes")) {
        for (const int perPass : {1, 20, 1000}) {
            clear();
            g_line = 0;
            QApplication::processEvents();
            g_maxPassNs = 0;
            const double early = measure(10000, perPass);
            fillTo(90000);
            const double late = measure(10000, perPass);
            std::printf("pass%d.early=%.2f\npass%d.late=%.2f\npass%d.max=%.2f\n", perPass, early,
                        perPass, late, perPass, double(g_maxPassNs) / 1e6);
        }
    } else if (what == QLatin1String("save")) {
        // A million lines saved as rich text: how long the window does not
        // answer (the longest gap between ticks of a 1 ms timer) and the whole.
        TTrafficLog::instance().setMaximumLines(1000000);
        fillTo(1000000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QElapsedTimer all;
        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        tick.start();
        QApplication::processEvents();
        sinceTick.start();
        all.start();
        if (old) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            WriteRtf(before::doc(), TRtfFont(), f);
        } else {
            fTerm->SaveLogFile(path);
        }
        const qint64 total = all.nsecsElapsed();
        QApplication::processEvents();
        longest = std::max(longest, sinceTick.nsecsElapsed());
        std::printf("save.blocked=%.1f\nsave.total=%.1f\n", double(longest) / 1e6,
                    double(total) / 1e6);
    } else if (what.startsWith(QLatin1String("memory"))) {
        const double rss0 = rssMiB();
        fillTo(1000000, what == QLatin1String("memory1") ? 1 : 1000);
        QApplication::processEvents();
        std::printf("memory=%.1f\n", rssMiB() - rss0);
    }
    std::fflush(stdout);
    oldTerm.reset();
    DestroyApplicationWindows();
    return 0;
}

QMap<QString, double> runChild(const QString& what, bool old, bool shown)
{
    return RunSelfFor({what, old ? QStringLiteral("before") : QStringLiteral("now"),
                       shown ? QStringLiteral("shown") : QStringLiteral("hidden")});
}

void row(const char* label, double before, double now, const char* unit)
{
    std::printf("  %-34s %10.2f %10.2f  %-6s x%.1f\n", label, before, now, unit,
                now > 0 ? before / now : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        HeadlessRun headless;
        QApplication app(argc, argv);
        InitDialogTitle();
        return child(QString::fromLatin1(argv[1]), QByteArray(argv[2]) == "before",
                     QByteArray(argv[3]) == "shown");
    }
    QCoreApplication app(argc, argv);
    std::printf("traffic log and terminal view, before and now (offscreen)\n");
    std::printf("  %-34s %10s %10s\n", "", "before", "now");
    for (const bool shown : {true, false}) {
        std::printf("terminal %s\n", shown ? "shown" : "hidden");
        const QMap<QString, double> b = runChild(QStringLiteral("passes"), true, shown);
        const QMap<QString, double> n = runChild(QStringLiteral("passes"), false, shown);
        for (const int perPass : {1, 20, 1000}) {
            const QString k = QStringLiteral("pass%1.").arg(perPass);
            const QByteArray l1 = QStringLiteral("%1/pass, lines 0-10k").arg(perPass).toLatin1();
            const QByteArray l2 = QStringLiteral("%1/pass, lines 90-100k").arg(perPass).toLatin1();
            const QByteArray l3 = QStringLiteral("%1/pass, longest pass").arg(perPass).toLatin1();
            row(l1.constData(), b.value(k + "early"), n.value(k + "early"), "us/line");
            row(l2.constData(), b.value(k + "late"), n.value(k + "late"), "us/line");
            row(l3.constData(), b.value(k + "max"), n.value(k + "max"), "ms");
        }
        const double mb = runChild(QStringLiteral("memory"), true, shown).value("memory");
        const double mn = runChild(QStringLiteral("memory"), false, shown).value("memory");
        row("memory after 1M lines, 1000/pass", mb, mn, "MiB");
        std::printf("  %-34s %10s %10.2f  MiB\n", "memory after 1M lines, 1/pass", "-",
                    runChild(QStringLiteral("memory1"), false, shown).value("memory"));
    }
    std::printf("saving 1 000 000 lines as rich text, terminal shown\n");
    const QMap<QString, double> sb = runChild(QStringLiteral("save"), true, true);
    const QMap<QString, double> sn = runChild(QStringLiteral("save"), false, true);
    row("window not answering, longest", sb.value("save.blocked"), sn.value("save.blocked"), "ms");
    row("whole save", sb.value("save.total"), sn.value("save.total"), "ms");
    return 0;
}
