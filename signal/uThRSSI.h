#pragma once
// Background polling of each subscriber's signal level: one "SEND RSSI n"
// after another, round and round, until stopped.
//
// The thread never touches the port, the windows or the shared values itself.
// It hands two steps to the UI thread and waits for each (a blocking queued
// call); between them it only sleeps and watches its own clock. A stopped
// thread runs no further step: a step already queued when the stop came does
// nothing when it is delivered.

#include <QThread>

class ThRSSI : public QThread {
    Q_OBJECT
public:
    explicit ThRSSI(QObject* parent = nullptr);
    ~ThRSSI() override;

    // Creates a thread that frees itself when its body returns, is known to
    // StopAllForShutdown and has not started yet. UI thread.
    static ThRSSI* CreateSuspended();

    // Raises the terminate flag; the thread ends at its next check and no
    // step it hands over afterwards has any effect. Does not wait. UI thread.
    void Terminate();

    // Stops every polling thread still alive and frees it, for the end of the
    // program: after this no step runs and no thread is left. UI thread.
    static void StopAllForShutdown();

    // One-byte fields. SubscriberCount and SubscriberIndex are set before the
    // thread starts; afterwards only the thread and the steps it hands over
    // (while it waits for them) touch them.
    bool GotReply = false;
    unsigned char SubscriberCount = 0;
    unsigned char SubscriberIndex = 0;

protected:
    void run() override;
    // The thread's body.
    virtual void Execute();

private:
    enum class Step : unsigned char { SendRequest, TakeReply };
    // Runs a step on the UI thread and waits for it; false once terminated.
    bool Synchronize(Step step);
    Q_INVOKABLE void RunHandedOverStep();

    // The two steps; UI thread only.
    void SendSignalRequest();
    void TakeSignalReply();
    // Polling is over because a port failure took the port away: ends the
    // thread and tells the front end that polling has stopped.
    void EndAfterPortFailure();

    Step m_step = Step::SendRequest; // written by the thread before each hand-over
    bool m_terminated = false;       // UI thread only
    bool m_inStep = false;           // UI thread only: a step is running on its stack
    bool m_requestSent = false;      // UI thread only: this thread has set ckSignal
    char m_handOver = 0;             // addresses that name the hand-over to ThreadSanitizer
    char m_handBack = 0;
};

// The signal poll as the front ends run it: a polling thread started over
// subscriberCount table rows (row 0, the base, not counted) from the first,
// the reply flag reset, the thread handed to the host. UI thread.
ThRSSI* StartSignalPolling(int subscriberCount);
// Tells the host's running thread to end (not waited for) and resets the
// command kind. UI thread.
void StopSignalPolling();
