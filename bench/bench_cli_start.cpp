// What a script pays for one rflink call, beside what the engineer waits
// for when the wizard starts.
//
// rflink identify runs as a process of its own against the emulated base on
// a pty (paced as a real line at 4800 baud), timed from the start of the
// process to its exit; rflink --version gives the part of that which is the
// program's own start and end. The wizard's start-up is the process start of
// RFLinkSetup up to its QApplication (timed as RFLinkSetup --help-all,
// which makes the widgets application for Qt's own options and ends there;
// plain --help ends before it) plus the creation of its windows up to the first showing
// of the main window, timed inside this program.
//   bench_cli_start [runs]     (default 20)
#include "BenchClock.h"
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
void report(const char* what, const std::vector<double>& v)
{
    std::printf("%-52s n=%-3zu median %8.2f ms  min %8.2f ms  max %8.2f ms\n", what, v.size(),
                Median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

// One process run, start to exit; a negative time when it did not end in success.
double timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    const double t0 = MonotonicMs();
    p.start();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return MonotonicMs() - t0;
}

bool collect(std::vector<double>& into, const QString& program, const QStringList& args, int runs)
{
    for (int i = 0; i < runs; ++i) {
        const double ms = timeProcess(program, args);
        if (ms < 0) {
            std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
            return false;
        }
        into.push_back(ms);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    InitDialogTitle();

    emu::PtyEmulator device;
    if (!device.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    const QString cli = QStringLiteral(RFLINK_CLI);
    const QString wizard = QStringLiteral(RFLINK_WIZARD);

    std::vector<double> identify, version, wizardProcess, wizardWindows;
    if (!collect(identify, cli,
                 {QStringLiteral("identify"), QStringLiteral("--port"), device.slavePath()},
                 runs) ||
        !collect(version, cli, {QStringLiteral("--version")}, runs) ||
        !collect(wizardProcess, wizard, {QStringLiteral("--help-all")}, runs))
        return 1;

    for (int i = 0; i < std::min(runs, 10); ++i) {
        const double t0 = MonotonicMs();
        CreateApplicationWindows();
        Form1->show();
        if (!QTest::qWaitForWindowExposed(Form1))
            return 1;
        wizardWindows.push_back(MonotonicMs() - t0);
        DestroyApplicationWindows();
    }

    report("rflink identify (process start to exit)", identify);
    report("  of which program start and end (--version)", version);
    report("wizard: process start to QApplication (--help-all)", wizardProcess);
    report("wizard: windows created, main window shown", wizardWindows);
    const double wizardStart = Median(wizardProcess) + Median(wizardWindows);
    std::printf("%-52s median %8.2f ms\n", "wizard start-up (sum of the two)", wizardStart);
    std::printf("rflink identify : wizard start-up = %.2f : 1\n", Median(identify) / wizardStart);
    std::printf("rflink start and end : wizard start-up = %.2f : 1\n",
                Median(version) / wizardStart);
    return 0;
}
