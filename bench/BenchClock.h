#pragma once
// Clocks and waiting shared by the benchmark programs.

#include <QEventLoop>
#include <QTimer>

#include <ctime>

// CPU time of the process or of the calling thread, in milliseconds.
inline double CpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Lets the event loop run for ms, as the program's own loop would.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
