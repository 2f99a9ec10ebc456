#pragma once
// The subcommands of rflink. Each takes its own arguments (without the
// subcommand's name), returns the exit code, or throws Failure.

#include <QStringList>

namespace cli {

int RunPorts(const QStringList& arguments);
int RunIdentify(const QStringList& arguments);
int RunSetMode(const QStringList& arguments);
int RunNetwork(const QStringList& arguments);
int RunRssi(const QStringList& arguments);
int RunSend(const QStringList& arguments);
int RunCommission(const QStringList& arguments);

} // namespace cli
