#pragma once
// How a run is asked to end early: Ctrl-C (SIGINT), SIGTERM, SIGHUP (the
// terminal gone) and SIGPIPE (the reader of stdout gone) all end it the same
// way, through the event loop, so that the port is closed, its lock removed
// and a final document written where one is due; so does a failed write to
// stdout. The exit code is 128 + the signal (1 for a failed write).

#include <csignal>
#include <functional>

// Windows has neither; their POSIX numbers make the exit codes the same.
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

namespace cli {

// Installs the handlers; once, after the application object exists.
void WatchSignals();
// The signal that asked the run to end, 0 if none.
int StopSignal();
// The run has been asked to end (a signal, or stdout failed).
bool StopRequested();
// Asks the run to end: signal 0 when stdout failed. The first request counts.
void RequestStop(int signal);
// Called once, on the first request (nullptr: none).
void SetStopHandler(std::function<void()> handler);

} // namespace cli
