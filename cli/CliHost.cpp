#include "cli/CliHost.h"

#include "cli/CliOutput.h"

namespace cli {

void TCliHost::Notify(TNoticeKind kind, const QString& text)
{
    // The engine's boxes say "\r\n" where a line breaks.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String(" "));
    LastNotice = shown;
    if (kind == nkError)
        FailureText = shown;
    PrintNotice(shown);
}

void TCliHost::ReturnToPortStep(bool)
{
    // Nothing to go back to: the run ends with the port's failure.
    PortFailed = true;
    if (OnPortFailure)
        OnPortFailure();
}

void TCliHost::Traced(const QString& text, bool, bool bold)
{
    if (Trace)
        PrintTrace(text, bold);
    if (OnTraced)
        OnTraced(text, bold);
}

void TCliHost::SubscriberLevel(int row, std::optional<int> levelDb)
{
    if (OnLevel)
        OnLevel(row, levelDb);
}

} // namespace cli
