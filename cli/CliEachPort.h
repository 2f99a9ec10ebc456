#pragma once
// A command line with several --port: one run of the same command line per
// port, side by side as processes of their own (the device link serves one
// port a process), each writing its own lines and documents, marked with
// its port, straight to our stdout and stderr.

#include <QStringList>

namespace cli {

// Runs them and waits for all. An ending signal is passed on to every run.
// The exit code: the runs' code when they agree, else the first that is not
// 0 in the order the ports were given; 128 + the signal when one came.
int RunOnEachPort(const QStringList& arguments, const QStringList& ports);

} // namespace cli
