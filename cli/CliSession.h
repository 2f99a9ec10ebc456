#pragma once
// One run of a subcommand that talks to the base: the port set up from the
// wizard's stored settings and the command line, the host registered, Ctrl-C
// and the other ending signals watched, and the command results turned into
// exit codes. The port and its line go into every document of the run.

#include "cli/CliHost.h"
#include "cli/CliOptions.h"
#include "link/uCommand.h"
#include "platform/CPort.h"

#include <QJsonObject>
#include <memory>

namespace cli {

class TCliSession {
public:
    // Loads the stored settings (read only), applies --port and --line, and
    // registers the host. Failure exUsage when no port is given or stored.
    explicit TCliSession(const Common& common);
    // Closes the port and unregisters the host.
    ~TCliSession();

    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    TComPort& Port() { return m_port; }
    TCliHost& Host() { return m_host; }
    const Common& Options() const { return m_common; }
    int Timeout(int wizardMs) const { return m_common.timeoutMs.value_or(wizardMs); }

    // Opens the port at its settings: Failure exPortFailed with the system's
    // reason and what to do about it (access rights, another program).
    void Open();
    // SendCommand, then: Ctrl-C → Failure exInterrupted; a port failure
    // meanwhile → Failure exPortFailed; the port closed or a short write →
    // Failure exPortFailed. crDone and crTimedOut are the caller's to judge.
    TCommandResult Send(const QString& text, TCommandKind kind, int timeoutMs, bool quiet);
    // The same judgement of a result that an operation of the link got.
    TCommandResult Checked(TCommandResult r, bool quiet) const;

    // Throws what Ctrl-C, another ending signal, a failed stdout or a port
    // failure has made of the run so far.
    void CheckInterruptedOrFailed() const;
    // A usage error for what needs to change the line (an option, a
    // subcommand) on a port whose line the server fixes (socket://).
    void RequireLineControl(const QString& what) const;
    bool Interrupted() const { return m_interrupted; }
    // Called once on Ctrl-C (or another ending signal, or a failed stdout),
    // after the waits have been told to end.
    std::function<void()> OnInterrupt;

    // With --save: the port's settings into the wizard's store.
    void SaveIfAsked();

    // {"port": path, "line": {...}}: in every document of the run.
    QJsonObject PortJson() const;

private:
    void interrupted();
    [[noreturn]] void failOpen(const QString& message) const;

    Common m_common;
    TComPort m_port;
    TCliHost m_host;
    bool m_interrupted = false;
};

// {"baud", "dataBits", "parity", "stopBits", "text": "19200,8,N,1"}
QJsonObject LineModeJson(const LineMode& mode);
// The port as the documents name it: its path.
QString DevicePath(const QString& port);

} // namespace cli
