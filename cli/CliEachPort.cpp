/*
 * Starts this program again once per port with unchanged arguments, waits in a local event loop
 * until the last child finishes, and folds their exit codes into one. The children share our input
 * and output, so nothing they write is read here. A stop signal is passed to them and the wait
 * goes on.
 */
#include "cli/CliEachPort.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <memory>
#include <vector>

namespace cli {

int RunOnEachPort(const QStringList& arguments, const QStringList& ports)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    QEventLoop loop;
    int running = 0;
    for (const QString& port : ports) {
        auto run = std::make_unique<QProcess>();
        run->setProgram(QCoreApplication::applicationFilePath());
        run->setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // ReadCommon lets this variable override --port, so the child sees one port and does not
        // split up again.
        env.insert(QString::fromLatin1(kOnePortVariable), port);
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::ForwardedChannels);
        run->setInputChannelMode(QProcess::ForwardedInputChannel);
        QObject::connect(run.get(), &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        run->start();
        const bool started = run->waitForStarted();
        if (!started)
            PrintNotice(
                QStringLiteral("%1: не удалось запустить: %2").arg(port, run->errorString()));
        runs.push_back(std::move(run));
        if (!started)
            continue;
        ++running;
    }
    const auto passOn = [&] {
        const int signal = StopSignal() ? StopSignal() : SIGTERM;
        // Ended runs must be skipped: their processId() is 0, and kill() on 0 signals our own
        // process group.
        for (const auto& run : runs)
            if (run->state() != QProcess::NotRunning) {
#ifdef Q_OS_WIN
                (void)signal; // Ctrl-C reaches every process of the console itself
#else
                ::kill(pid_t(run->processId()), signal);
#endif
            }
    };
    SetStopHandler(passOn);
    if (StopRequested())
        passOn();
    if (running > 0)
        loop.exec();
    // The handler refers to this function's locals, so it is removed before they go.
    SetStopHandler(nullptr);

    int code = -1;
    bool agree = true;
    int firstFailed = 0;
    for (const auto& run : runs) {
        // A run that failed to start still has exit code 0 and would otherwise count as success.
        const int c =
            run->error() == QProcess::FailedToStart || run->exitStatus() != QProcess::NormalExit
                ? exRefused
                : run->exitCode();
        if (code >= 0 && c != code)
            agree = false;
        code = c;
        if (c != 0 && firstFailed == 0)
            firstFailed = c;
    }
    if (StopSignal())
        return 128 + StopSignal();
    // Codes 0, 4, 1 give 4, the first failure; 4, 4 give 4.
    return agree ? code : firstFailed;
}

} // namespace cli
