#include "link/uCommand.h"

#include "link/uLinkHost.h"
#include "link/uRxLineBuffer.h"
#include "link/uTrafficLog.h"
#include "platform/CPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

TCommandKind PendingCommand = ckNone;

namespace {
bool g_terminated = false;
// Counts the failure recoveries, so a wait can tell a command completed by
// its reply from one cut short by a recovery that also reset the kind.
unsigned g_failures = 0;
int g_failureDepth = 0;
} // namespace

bool ApplicationTerminated() { return g_terminated || QCoreApplication::closingDown(); }
void SetApplicationTerminated(bool on) { g_terminated = on; }

QTextDocument* TrafficLog() { return TTrafficLog::instance().document(); }

#ifdef Q_OS_WIN
// Qt for Windows converts no code page of its own (it is built without ICU):
// the system's converter does, a character 1251 lacks becoming '?'.
QByteArray ToWire(const QString& text)
{
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    const int size = WideCharToMultiByte(1251, 0, wide, length, nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(1251, 0, wide, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

QString FromWire(const QByteArray& bytes)
{
    const int length = int(bytes.size());
    const int size = MultiByteToWideChar(1251, 0, bytes.constData(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(1251, 0, bytes.constData(), length, reinterpret_cast<wchar_t*>(text.data()),
                        size);
    return text;
}
#else
// Code page 1251 is single-byte, so a converter carries no state from one
// call to the next and can be kept (one per thread) instead of being made
// for every line.
QByteArray ToWire(const QString& text)
{
    thread_local QStringEncoder enc("windows-1251");
    return enc.isValid() ? QByteArray(enc.encode(text)) : text.toLatin1();
}

QString FromWire(const QByteArray& bytes)
{
    thread_local QStringDecoder dec("windows-1251");
    return dec.isValid() ? QString(dec.decode(bytes)) : QString::fromLatin1(bytes);
}
#endif

void TraceToTerminal(const QString& text, bool newParagraph, bool bold)
{
    TTrafficLog::instance().append(text, newParagraph, bold);
    LinkHost().Traced(text, newParagraph, bold);
}

TCommandResult SendCommand(const QString& text, TCommandKind kind, quint32 timeoutMs, bool quiet)
{
    TComPort* port = LinkHost().LinkPort();
    try {
        if (!port || !port->Connected()) {
            if (!quiet)
                LinkHost().Notify(nkInfo, QStringLiteral("COM-порт закрыт"));
            return crPortClosed;
        }
        if (PendingCommand != ckNone && PendingCommand != ckVersion) {
            if (!quiet)
                LinkHost().Notify(nkInfo,
                                  QStringLiteral("Выполняется обработка предыдущей команды"));
            return crBusy;
        }
        PendingCommand = kind;
        TraceToTerminal(text, true, true);
        port->ClearBuffer(true, true);
        RxLineBuffer.Clear();

        const unsigned failuresBefore = g_failures;
        const QByteArray wire = ToWire(text);
        const int written = port->WriteStr(wire);
        // A long write runs other handlers: a failure recovery among them
        // has already told the user.
        if (g_failures != failuresBefore)
            return crPortClosed;
        // Closed meanwhile by the user, which cut the write short: nothing
        // to report.
        if (!port->Connected()) {
            PendingCommand = ckNone;
            return crPortClosed;
        }
        if (written != wire.size()) {
            if (!quiet)
                LinkHost().Notify(nkWarning, QStringLiteral("Ошибка записи в COM-порт"));
            PendingCommand = ckNone;
            return crWriteFailed;
        }
        if (kind == ckRaw) {
            PendingCommand = ckNone;
            return crDone;
        }

        // Wait in the event loop: it sleeps until an event arrives (a reply,
        // a click, a hand-over from the polling thread) or the deadline
        // timer fires, and the reply handlers run inside it.
        QElapsedTimer clock;
        clock.start();
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        for (;;) {
            if (g_failures != failuresBefore)
                return crPortClosed;
            if (PendingCommand == ckNone)
                return crDone;
            if (ApplicationTerminated())
                return crDone;
            const qint64 elapsed = clock.elapsed();
            if (elapsed >= qint64(timeoutMs)) {
                if (!quiet)
                    LinkHost().Notify(nkWarning, QStringLiteral("Операция завершена по тайм-ауту"));
                PendingCommand = ckNone;
                return crTimedOut;
            }
            if (!deadline.isActive())
                deadline.start(int(std::min<qint64>(qint64(timeoutMs) - elapsed + 1, 1 << 30)));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
        // Returning success here would report a failed command as done.
        return crPortClosed;
    }
}

bool PortFailureBeingHandled() { return g_failureDepth > 0; }

void HandlePortFailure(const QString& message)
{
    ++g_failures;
    struct Depth {
        Depth() { ++g_failureDepth; }
        ~Depth() { --g_failureDepth; }
    } depth;
    LinkHost().Notify(nkError, QStringLiteral("Ошибка обращения к COM-порту.\r\n") + message);
    CloseFailedPort();
    ReturnToPortStep(true);
}

void CloseFailedPort()
{
    TComPort* port = LinkHost().LinkPort();
    if (!port)
        return;
    try {
        port->CloseAfterFailure();
    } catch (const EComPort&) {
    }
}

void ReturnToPortStep(bool processMessagesFirst)
{
    PendingCommand = ckNone;
    LinkHost().ReturnToPortStep(processMessagesFirst);
}
