#pragma once
// Clocks and waiting shared by the benchmark programs.

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

// CPU time of the process or of the calling thread, in milliseconds.
inline double CpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall time on the monotonic clock, in milliseconds.
inline double MonotonicMs() { return CpuMs(CLOCK_MONOTONIC); }

// The middle value of a run's figures (0 for none).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Lets the event loop run for ms, as the program's own loop would.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
