// CPU used by the process while SendCommand waits for a reply that never
// comes (1000 ms time-out). A spinning wait would use about the whole second.
#include "app/Unit1.h"
#include "link/uCommand.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <cstdio>
#include <ctime>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Counts all threads of the process, and time spent asleep adds nothing, which is what separates a
// sleeping wait from a spinning one.
static double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    InitDialogTitle();
    CreateApplicationWindows();

    int master = -1, slave = -1;
    char name[256] = {};
    // Nothing here writes to the master end, so each command runs into its time-out.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 1;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    Form1->ComPort->Port = QString::fromLocal8Bit(name);
    Form1->ComPort->Open();

    const int runs = 3;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpuMs();
        timespec w0{}, w1{};
        clock_gettime(CLOCK_MONOTONIC, &w0);
        const TCommandResult r = SendCommand("GETVER", ckVersion, 1000, true);
        clock_gettime(CLOCK_MONOTONIC, &w1);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 3.0 s gives 2000 -
        // 900 = 1100 ms.
        const double wall = (w1.tv_sec - w0.tv_sec) * 1e3 + (w1.tv_nsec - w0.tv_nsec) / 1e6;
        std::printf("run %d: result %d, wall %.1f ms, CPU %.2f ms (goal <= 10 ms)\n", i + 1, int(r),
                    wall, cpuMs() - c0);
    }
    // The windows, and the port with them, go before the pty ends are closed.
    DestroyApplicationWindows();
    close(master);
    close(slave);
    return 0;
}
