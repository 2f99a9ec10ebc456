// What one unanswered try of the auto-search costs beyond its 1000 ms
// time-out: the traces, closing the port, setting its four values, opening
// it, writing PING, and the wake-up after the time-out. A full sweep is 84
// such tries, so every millisecond here is 84 ms of a sweep.
//
// Runs the dialog's own try against a silent emulated base on a pty, then
// times the pieces on their own for a breakdown: the port work, and how
// late the command engine's wait wakes after its time-out (its timer and
// clock have millisecond steps).
//   bench_search_try [tries]     (default 20)
#include "BenchClock.h"
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "link/uCommand.h"
#include "link/uLineSettings.h"
#include "platform/CPort.h"
#include "port/uComSearch.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void report(const char* what, std::vector<double> v, const char* goal = "")
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))];
    };
    std::printf("%-44s n=%-3zu median %7.3f ms  p90 %7.3f ms  max %7.3f ms%s\n", what, v.size(),
                at(0.5), at(0.9), v.back(), goal);
}
} // namespace

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    const int tries = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    InitDialogTitle();

    emu::PtyEmulator emulator;
    emulator.setPacing(false);
    emulator.setSilent(true);
    if (!emulator.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    TComPort::AddExtraPort(emulator.slavePath());
    CreateApplicationWindows();
    TComPort* port = Form1->ComPort;
    port->Port = emulator.slavePath();
    port->Open();

    // Walk the lists the way the sweep does, so each try changes settings.
    TfComSearch* d = fComSearch;
    int combo = 0;
    auto selectNext = [&](int& bs, int& pr, int& sb, int& br) {
        br = combo % 7;
        sb = combo / 7 % 2;
        pr = combo / 14 % 3;
        bs = 1 - combo / 42 % 2;
        ++combo;
        d->cbByteSize->setCurrentIndex(bs);
        d->cbParity->setCurrentIndex(pr);
        d->cbStopBits->setCurrentIndex(sb);
        d->cbBaudRate->setCurrentIndex(br);
    };

    std::vector<double> beyond, cpu;
    for (int i = 0; i <= tries; ++i) {
        int bs, pr, sb, br;
        selectNext(bs, pr, sb, br);
        const double c0 = cpuMs();
        const double t0 = MonotonicMs();
        const TfComSearch::TryOutcome o = d->SearchTry(bs, pr, sb, br);
        const double wall = MonotonicMs() - t0;
        if (o != TfComSearch::TryOutcome::NoAnswer) {
            std::fprintf(stderr, "try %d: unexpected outcome %d\n", i, int(o));
            return 1;
        }
        if (i == 0)
            continue; // warm-up
        beyond.push_back(wall - 1000.0);
        cpu.push_back(cpuMs() - c0);
    }

    // The pieces without the wait.
    std::vector<double> reopen, write;
    for (int i = 0; i < 200; ++i) {
        int bs, pr, sb, br;
        selectNext(bs, pr, sb, br);
        const double t0 = MonotonicMs();
        port->Close();
        port->BaudRate = LineSettings::BaudRateAt(br);
        port->DataBits = LineSettings::DataBitsAt(bs);
        port->StopBits = LineSettings::StopBitsAt(sb);
        port->Parity.Bits = LineSettings::ParityAt(pr);
        port->Open();
        const double t1 = MonotonicMs();
        port->ClearBuffer(true, true);
        port->WriteStr("PING");
        const double t2 = MonotonicMs();
        reopen.push_back(t1 - t0);
        write.push_back(t2 - t1);
        QCoreApplication::processEvents();
    }

    // The engine's own wait: how late it gives up after its 1000 ms.
    std::vector<double> wake;
    for (int i = 0; i < 5; ++i) {
        const double t0 = MonotonicMs();
        SendCommand(QStringLiteral("PING"), ckPing, 1000, true);
        wake.push_back(MonotonicMs() - t0 - 1000.0);
    }

    std::printf("One unanswered auto-search try against a silent base on %s\n",
                qPrintable(emulator.slavePath()));
    report("try beyond its 1000 ms time-out", beyond, "   (goal: median <= 5 ms)");
    report("CPU per try (whole try, wait included)", cpu);
    report("  close, set four values, open", reopen);
    report("  clear buffers, write PING", write);
    report("  SendCommand alone, beyond its time-out", wake);

    port->Close();
    DestroyApplicationWindows();
    return 0;
}
