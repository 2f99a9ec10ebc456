// Signal polling over four subscribers that answer at once: how long one
// poll and a full cycle take, and the CPU the program uses meanwhile. The
// emulated base runs in this process on a pty (its I/O thread is counted in
// the process figure, not in the UI thread's).
#include "BenchClock.h"
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "link/uCommand.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace {
// One line set-up, given twice: mode configures the emulated base, the fields from baud to
// stopBits configure the program's port. Both must describe the same format.
struct Scenario {
    const char* name;
    emu::LineMode mode;
    TBaudRate baud;
    TDataBits dataBits;
    TParityBits parity;
    TStopBits stopBits;
    bool pacing;
};

// Measures one scenario from a fresh start, with its own emulator and windows. Polling is started
// and stopped through the button, and the timings are then worked out from the commands the
// emulator logged.
void run(const Scenario& s, int seconds)
{
    emu::PtyEmulator emulator;
    emulator.setMode(s.mode);
    emulator.setPacing(s.pacing);
    emulator.setSubscribers(emu::DeviceModel::sampleSubscribers(4));
    emulator.setMapped(true);
    if (!emulator.start()) {
        std::printf("%s: emulator: %s\n", s.name, qPrintable(emulator.errorString()));
        return;
    }
    ResetProgramState();
    CreateApplicationWindows();
    TComPort* port = Form1->ComPort;
    port->Port = emulator.slavePath();
    port->BaudRate = s.baud;
    port->DataBits = s.dataBits;
    port->Parity.Bits = s.parity;
    port->StopBits = s.stopBits;
    port->Open();
    Form1->ShowPage(3); // state check and link test fill the table
    // Drops the commands sent while the table was filled. The log then covers the warm-up as well
    // as the measured span, whereas the CPU and wall figures cover the measured span only.
    emulator.clearCommandLog();

    Form1->sbRSSI->click();
    RunEventsFor(500); // the first polls, before measuring
    const double proc0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    // The thread clock counts the calling thread, which is the one running the event loop.
    const double ui0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    timespec w0{}, w1{};
    clock_gettime(CLOCK_MONOTONIC, &w0);
    RunEventsFor(seconds * 1000);
    clock_gettime(CLOCK_MONOTONIC, &w1);
    const double wall = (w1.tv_sec - w0.tv_sec) * 1e3 + (w1.tv_nsec - w0.tv_nsec) / 1e6;
    const double proc = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - proc0;
    const double ui = CpuMs(CLOCK_THREAD_CPUTIME_ID) - ui0;
    Form1->sbRSSI->click(); // stop; runs the link test

    QList<qint64> polls, cycles;
    qint64 lastRequest = -1, lastFirst = -1;
    for (const emu::SeenCommand& c : emulator.commandLog()) {
        // Skips other commands, such as those of the link test that runs on stopping.
        if (!c.text.startsWith("SEND RSSI"))
            continue;
        if (lastRequest >= 0)
            polls << c.msSinceStart - lastRequest;
        lastRequest = c.msSinceStart;
        // Subscriber 0 marks the start of a cycle. Requests at 0, 100, 200, 300 and 400 ms, the
        // first and last to subscriber 0, give four polls of 100 ms and one cycle of 400 ms.
        if (c.text == "SEND RSSI 0") {
            if (lastFirst >= 0)
                cycles << c.msSinceStart - lastFirst;
            lastFirst = c.msSinceStart;
        }
    }
    auto mean = [](const QList<qint64>& v) {
        return v.isEmpty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    // With no polls both iterators equal end(), so they are read only after the check below.
    auto [minPoll, maxPoll] = std::minmax_element(polls.begin(), polls.end());
    std::printf("%s\n", s.name);
    if (!polls.isEmpty())
        std::printf(
            "  poll (request to request): mean %.0f ms, min %lld, max %lld over %lld polls\n",
            mean(polls), *minPoll, *maxPoll, qint64(polls.size()));
    std::printf(
        "  full cycle over 4 subscribers: mean %.0f ms over %lld cycles (%.0f ms per subscriber)\n",
        mean(cycles), qint64(cycles.size()), mean(cycles) / 4);
    // CPU time over wall time: 80 ms used in 8000 ms is 1 % of a core.
    std::printf("  CPU while polling, %.1f s: process %.1f ms (%.2f %% of a core), UI thread %.1f "
                "ms (%.2f %%)\n",
                wall / 1e3, proc, 100 * proc / wall, ui, 100 * ui / wall);
    // The windows close their side before the emulator, a local of this function, is destroyed on
    // return.
    DestroyApplicationWindows();
}
} // namespace

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    InitDialogTitle();
    // At least one second is measured; an argument that is not a number reads as 0 and so becomes
    // 1.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;

    // The first and last scenarios differ only in pacing, so comparing them shows how much of a
    // poll is spent on line time.
    const Scenario scenarios[] = {
        {"4800 7E2, replies paced at the line rate",
         {4800, 7, emu::Parity::Even, 2},
         br4800,
         dbSeven,
         prEven,
         sbTwoStopBits,
         true},
        {"115200 8N1, replies paced at the line rate",
         {115200, 8, emu::Parity::None, 1},
         br115200,
         dbEight,
         prNone,
         sbOneStopBit,
         true},
        {"replies in one piece",
         {4800, 7, emu::Parity::Even, 2},
         br4800,
         dbSeven,
         prEven,
         sbTwoStopBits,
         false},
    };
    for (const Scenario& s : scenarios)
        run(s, seconds);
    return 0;
}
