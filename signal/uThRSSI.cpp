#include "signal/uThRSSI.h"

#include "link/uCommand.h"
#include "link/uLinkHost.h"
#include "link/uProtocol.h"
#include "link/uRxLineBuffer.h"
#include "link/uSession.h"
#include "platform/CPort.h"
#include "signal/uSignalHistory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>

// The hand-over waits on a semaphore inside the Qt library, which
// ThreadSanitizer does not see; these name the order it guarantees.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define RFLINK_HAPPENS_BEFORE(addr) __tsan_release(addr)
#define RFLINK_HAPPENS_AFTER(addr) __tsan_acquire(addr)
#else
#define RFLINK_HAPPENS_BEFORE(addr) ((void)(addr))
#define RFLINK_HAPPENS_AFTER(addr) ((void)(addr))
#endif

namespace {
const int kReplyWaitMs = 1000;
const int kReplyCheckMs = 100;
const int kNextPollMs = 10;

// Every polling thread created by CreateSuspended and not yet freed. A
// stopped thread may live on for a moment after the front end has
// forgotten it; shutdown must still find it. UI thread only.
QList<ThRSSI*>& liveThreads()
{
    static QList<ThRSSI*> threads;
    return threads;
}
} // namespace

ThRSSI::ThRSSI(QObject* parent) : QThread(parent) {}

ThRSSI::~ThRSSI()
{
    // Freed on the UI thread once the body has returned.
    RFLINK_HAPPENS_AFTER(this);
    liveThreads().removeAll(this);
    if (LinkHost().SignalThread() == this)
        LinkHost().SetSignalThread(nullptr);
}

ThRSSI* ThRSSI::CreateSuspended()
{
    auto* thread = new ThRSSI;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    liveThreads().append(thread);
    return thread;
}

void ThRSSI::Terminate()
{
    m_terminated = true;
    requestInterruption();
}

void ThRSSI::StopAllForShutdown()
{
    const QList<ThRSSI*> threads = liveThreads();
    for (ThRSSI* t : threads)
        t->Terminate();
    for (ThRSSI* t : threads) {
        // Called from inside one of its steps (a nested loop of the failure
        // box): the thread waits for that very step, so waiting here would
        // never end. It ends once the step returns.
        if (t->m_inStep)
            continue;
        // The thread may be blocked on a step it queued just before the flag
        // went up. Dropping the queued call releases it without running the
        // step; a call queued between two drops is caught by the next one.
        const QDeadlineTimer giveUp(2000);
        bool ended = false;
        while (!ended && !giveUp.hasExpired()) {
            QCoreApplication::removePostedEvents(t, QEvent::MetaCall);
            ended = t->wait(QDeadlineTimer(20));
        }
        if (ended)
            delete t;
    }
}

void ThRSSI::run()
{
    Execute();
    RFLINK_HAPPENS_BEFORE(this);
}

void ThRSSI::Execute()
{
    while (!isInterruptionRequested()) {
        if (!Synchronize(Step::SendRequest))
            break;
        GotReply = false;
        QElapsedTimer clock;
        clock.start();
        while (!GotReply && !isInterruptionRequested() && clock.elapsed() < kReplyWaitMs) {
            if (!Synchronize(Step::TakeReply))
                break;
            QThread::msleep(kReplyCheckMs);
        }
        // A missing reply is not asked again: the next poll takes the next
        // subscriber. With no subscriber at all the index stays 0.
        ++SubscriberIndex;
        if (int(SubscriberIndex) > int(SubscriberCount) - 1)
            SubscriberIndex = 0;
        QThread::msleep(kNextPollMs);
    }
}

bool ThRSSI::Synchronize(Step step)
{
    if (isInterruptionRequested())
        return false;
    m_step = step;
    RFLINK_HAPPENS_BEFORE(&m_handOver);
    // By name, so that the queued call is built inside Qt and only this
    // object's own fields cross between the threads.
    QMetaObject::invokeMethod(this, "RunHandedOverStep", Qt::BlockingQueuedConnection);
    RFLINK_HAPPENS_AFTER(&m_handBack);
    return !isInterruptionRequested();
}

void ThRSSI::RunHandedOverStep()
{
    RFLINK_HAPPENS_AFTER(&m_handOver);
    // A step that was already queued when the stop came does nothing: no
    // request goes out and PendingCommand stays as the stop left it.
    if (!m_terminated) {
        m_inStep = true;
        if (m_step == Step::SendRequest)
            SendSignalRequest();
        else
            TakeSignalReply();
        m_inStep = false;
    }
    RFLINK_HAPPENS_BEFORE(&m_handBack);
}

void ThRSSI::SendSignalRequest()
{
    // While polling runs only a failure recovery takes ckSignal away. The
    // receiver may have seen the dead port first and be showing its error
    // box right now; the failure is reported once, and polling ends with it
    // rather than going on against a closed (or later reopened) port.
    if (PortFailureBeingHandled() || (m_requestSent && PendingCommand != ckSignal)) {
        EndAfterPortFailure();
        return;
    }
    // The previous poll's wait is over: unanswered, it is recorded so.
    if (m_requestSent)
        SignalHistory().EndPoll(TSignalHistory::Now());
    TComPort* port = LinkHost().LinkPort();
    if (!port || !port->Connected())
        return;
    PendingCommand = ckSignal;
    if (!m_requestSent)
        SignalHistory().BeginRun();
    m_requestSent = true;
    const int row = SubscriberIndex + 1;
    if (const TDeviceRecord& rows = Session().devices; row < rows.RowCount())
        SignalHistory().BeginPoll(row, rows.Cell(row, TDeviceRows::colAddress),
                                  TSignalHistory::Now());
    try {
        port->ClearBuffer(true, true);
        RxLineBuffer.Clear();
        const QString line = Protocol::ComposeSignalRequest(SubscriberIndex);
        TraceToTerminal(line, true, true);
        // The count written does not matter: the poll waits for its reply in any case.
        port->WriteStr(ToWire(line));
    } catch (const EComPort&) {
        // Closed before the box: a failed port left open would report the
        // same failure again through the receiver while the box is shown.
        CloseFailedPort();
        LinkHost().Notify(
            nkError,
            QStringLiteral(
                "Ошибка обращения к COM-порту. Возможно устройство было извлечено некорректно"));
        ReturnToPortStep(false);
        EndAfterPortFailure();
    }
}

void ThRSSI::TakeSignalReply()
{
    GotReply = LinkHost().SignalReplyReceived();
    LinkHost().SetSignalReplyReceived(false);
}

void ThRSSI::EndAfterPortFailure()
{
    Terminate();
    // The button stays pressed; releasing it later runs the stop sequence,
    // which then has no thread to stop. Closing is allowed again.
    if (LinkHost().SignalThread() == this)
        LinkHost().SetSignalThread(nullptr);
}

ThRSSI* StartSignalPolling(int subscriberCount)
{
    // A reply that a stopped poll never took would end the first wait of
    // this one at its first check, and every wait after it one reply behind.
    LinkHost().SetSignalReplyReceived(false);
    ThRSSI* thread = ThRSSI::CreateSuspended();
    LinkHost().SetSignalThread(thread);
    // An empty table counts as no subscriber rather than 255 of them: the
    // thread then keeps asking for index 0.
    thread->SubscriberCount = static_cast<unsigned char>(std::clamp(subscriberCount, 0, 255));
    thread->SubscriberIndex = 0;
    thread->start();
    return thread;
}

void StopSignalPolling()
{
    if (ThRSSI* thread = LinkHost().SignalThread()) {
        thread->Terminate();
        LinkHost().SetSignalThread(nullptr);
    }
    PendingCommand = ckNone;
}
