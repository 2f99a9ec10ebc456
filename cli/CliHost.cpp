#include "cli/CliHost.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "platform/CPort.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {
const QString kTimedOut = QStringLiteral("Операция завершена по тайм-ауту");
} // namespace

void TCliHost::Notify(TNoticeKind kind, const QString& text)
{
    // The engine's boxes say "\r\n" where a line breaks.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The port's texts speak of a "win error code"; here it is the errno,
    // said as the system says it.
    static const QRegularExpression codeRe(QStringLiteral("\\s*\\(win error code: (\\d+)\\)"));
    const auto m = codeRe.match(shown);
    const int code = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (m.hasMatch())
        shown.replace(m.capturedStart(), m.capturedLength(),
                      QStringLiteral(" — ") + QString::fromLocal8Bit(std::strerror(code)));
    if (shown == kTimedOut && !LastSent.isEmpty())
        shown += QStringLiteral(" (%1)").arg(LastSent);
    if (kind == nkError) {
        // A failure of the port: which one, and what to look at.
        const QString path = Port ? DevicePath(Port->Port) : QString();
        const bool gone = code == 0 || code == EIO || code == ENXIO || code == ENODEV;
        FailureErrno = code;
        FailureReason = gone ? QStringLiteral("unplugged") : QStringLiteral("port-failed");
        if (!path.isEmpty())
            shown = path + QStringLiteral(": ") + shown +
                    (gone ? QStringLiteral(". Устройство отключено? Проверьте кабель и имя "
                                           "порта (rflink ports).")
                          : QStringLiteral("."));
        FailureText = shown;
    }
    LastNotice = shown;
    PrintNotice(shown);
}

void TCliHost::ReturnToPortStep(bool)
{
    // Nothing to go back to: the run ends with the port's failure.
    PortFailed = true;
    // PortFailed is set first, so the callback already sees the failed state.
    if (OnPortFailure)
        OnPortFailure();
}

void TCliHost::Traced(const QString& text, bool, bool bold)
{
    if (bold) {
        LastSent = text;
        NoteCommandSent(text);
    }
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
