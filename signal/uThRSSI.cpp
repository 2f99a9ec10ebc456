#include "signal/uThRSSI.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uProtocol.h"
#include "link/uRxLineBuffer.h"
#include "platform/RxGif.h"
#include "platform/TComComboBox.h"
#include "steps/uDeviceTable.h"
#include "ui/uDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <QToolButton>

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
// stopped thread may live on for a moment after the main window has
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
    if (Form1 && Form1->SignalThread == this)
        Form1->SignalThread = nullptr;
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
    if (!m_terminated && Form1) {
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
    TComPort* port = Form1->ComPort;
    if (!port->Connected())
        return;
    PendingCommand = ckSignal;
    m_requestSent = true;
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
        ShowError(QStringLiteral(
            "Ошибка обращения к COM-порту. Возможно устройство было извлечено некорректно"));
        ReturnToPortStep(false);
        EndAfterPortFailure();
    }
}

void ThRSSI::TakeSignalReply()
{
    GotReply = Form1->SignalReplyReceived;
    Form1->SignalReplyReceived = false;
}

void ThRSSI::EndAfterPortFailure()
{
    Terminate();
    // The button stays pressed; releasing it later runs the stop sequence,
    // which then has no thread to stop. Closing is allowed again.
    if (Form1->SignalThread == this)
        Form1->SignalThread = nullptr;
}

// ------------------------------------------------------------ main window

void TForm1::BtnTimerTimer()
{
    BtnTimer->stop();
    sbRSSI->setEnabled(true);
    if (m_signalButtonHadFocus && !focusWidget())
        sbRSSI->setFocus(Qt::OtherFocusReason);
    m_signalButtonHadFocus = false;
}

void TForm1::sbRSSIClick()
{
    // At most one click a second, whatever this one does. A disabled button
    // would pass the focus on along the chain, where everything but "Выход"
    // may be disabled as well; it keeps the focus for when it is back.
    m_signalButtonHadFocus = sbRSSI->hasFocus();
    if (m_signalButtonHadFocus)
        sbRSSI->clearFocus();
    sbRSSI->setEnabled(false);
    BtnTimer->start(1000);

    if (PendingCommand != ckNone && PendingCommand != ckSignal) {
        const QSignalBlocker noToggle(sbRSSI);
        sbRSSI->setChecked(!sbRSSI->isChecked());
        return;
    }

    if (sbRSSI->isChecked()) {
        lProcess->hide();
        RxGif->SetAnimate(false);
        RxGif->hide();
        bbReconfig->setEnabled(false);
        bbTest->setEnabled(false);
        bbStart->setEnabled(false);
        bbBack->setEnabled(false);
        Panel5->setEnabled(false);
        ListView1->horizontalHeaderItem(TDeviceTable::colLink)
            ->setText(QStringLiteral("Уровень, дБ"));

        // A reply that a stopped poll never took would end the first wait of
        // this one at its first check, and every wait after it one reply behind.
        SignalReplyReceived = false;
        ThRSSI* thread = ThRSSI::CreateSuspended();
        SignalThread = thread;
        // Row 0 is the base. An empty table (the button re-enabled by its
        // timer after the table was emptied) counts as no subscriber rather
        // than 255 of them: the thread then keeps asking for index 0.
        thread->SubscriberCount = static_cast<unsigned char>(qMax(0, ListView1->rowCount() - 1));
        thread->SubscriberIndex = 0;
        thread->start();
        return;
    }

    // Stop. The thread is not waited for: it ends at its next check, and a
    // step it has already queued does nothing.
    if (SignalThread) {
        SignalThread->Terminate();
        SignalThread = nullptr;
    }
    lProcess->hide();
    RxGif->SetAnimate(false);
    RxGif->hide();
    bbReconfig->setEnabled(true);
    bbTest->setEnabled(true);
    bbStart->setEnabled(true);
    bbBack->setEnabled(true);
    Panel5->setEnabled(true);
    ListView1->horizontalHeaderItem(TDeviceTable::colLink)->setText(QStringLiteral("Соединение"));
    ListView1->ClearSignalPictures();
    PendingCommand = ckNone;
    QCoreApplication::processEvents();
    QThread::msleep(100);
    bbTest->click();
}

void TForm1::StopSignalPollingForShutdown()
{
    if (SignalThread) {
        SignalThread->Terminate();
        SignalThread = nullptr;
    }
    ThRSSI::StopAllForShutdown();
}
