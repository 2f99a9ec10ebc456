#pragma once
// The emulated base on a Linux pseudo-terminal. The program opens slavePath()
// like any serial port; the emulator reads commands from the master side and
// writes the model's replies back. Its I/O runs on a thread of its own, since
// the program's UI thread blocks in synchronous writes and modal loops while
// the device must keep answering. Every public method is thread-safe.

#include "emulator/DeviceModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace emu {

// One command as it came off the line, with the pty's settings at the moment
// its first byte arrived.
struct SeenCommand {
    QByteArray text; // the bytes exactly as received, terminator included if any
    int baud = 0;
    bool twoStopBits = false;
    bool oddParity = false;
    qint64 msSinceStart = 0; // since start()
    bool matched = false;    // the settings fit the device's mode; only then it answers
};

class PtyEmulator : public QObject {
    Q_OBJECT
public:
    explicit PtyEmulator(QObject* parent = nullptr);
    ~PtyEmulator() override; // stops the thread, closes fds

    // Opens a fresh pseudo-terminal and starts answering; false on failure
    // (errorString() says why). While running it does nothing; after unplug()
    // it opens a new one, at a new path.
    bool start();
    bool isRunning() const;
    QString slavePath() const;
    QString errorString() const;

    DeviceModel model() const;
    void setModel(const DeviceModel& model);
    // The device's own mode. The pty's settings are the program's: start() sets
    // them to this mode once, before anyone has the slave open, and leaves them.
    void setMode(const LineMode& mode);
    LineMode mode() const;
    void setSubscribers(const QList<Subscriber>& subscribers);
    void setMapped(bool mapped);
    bool mapped() const;
    void setBanner(const QByteArray& banner);
    void setBannerDelayMs(int ms); // GETVER's banner only after this delay
    void setSearchTimeMs(int ms);  // RECONF's result after this delay
    void setDrift(bool on, quint32 seed = 1);

    void setSilent(bool silent); // hears and logs, answers nothing, changes nothing

    // Every reply (and every sendRaw) is cut at these byte offsets; the pieces
    // leave chunkGapMs apart. An empty list sends replies whole.
    void setChunks(const QList<int>& cutPoints);
    // One to four cuts at random offsets per reply, often one between CR and LF.
    void setRandomChunks(quint32 seed);
    void setChunkGapMs(int ms); // default 5

    // These bytes go out verbatim instead of the reply to this command (matched
    // on the text without trailing CR/LF). The command still has its effects:
    // a scripted "set_comm_par_ok" switches the mode all the same. Empty bytes
    // mute the command.
    void setScriptedReply(const QByteArray& command, const QByteArray& rawBytes);
    void clearScriptedReplies();

    // Realistic: one character per character time of the device's mode (the
    // default). Off: each piece goes out in one write.
    void setPacing(bool realistic);
    // Commands carry no terminator, so a command ends after this long without a byte.
    void setFrameGapMs(int ms); // default 30

    void sendRaw(const QByteArray& bytes); // unsolicited bytes, after what is going out now
    // Closes the master and our own slave descriptor: the line goes dead and
    // the program's port fails. start() brings up a new device.
    void unplug();

    QList<SeenCommand> commandLog() const; // the last 10000
    void clearCommandLog();
    // For tests: until at least n commands are in the log (since the last clear).
    bool waitForCommandCount(int n, int timeoutMs) const;
    // For tests: until no command is being framed and no reply is waiting for
    // its delay or going out.
    bool waitUntilQuiet(int timeoutMs) const;

signals:
    // Emitted on the emulator's own thread; a slot connected directly must not
    // call unplug(), which waits for that thread.
    void commandReceived(const emu::SeenCommand& command);

private:
    struct Piece {
        QByteArray data;
        qint64 gapBeforeNs = 0;
        std::optional<Response> effects; // applied to the model once the piece is out
    };
    struct Scheduled {
        qint64 dueNs;
        QByteArray data;
        Response effects;
    };

    void closeFds();
    void wake();
    void ioLoop();
    void readMaster();
    void frameCommand(qint64 nowNs, QList<SeenCommand>* emitted);
    void enqueue(const QByteArray& data, const std::optional<Response>& effects);
    QList<int> cutsFor(const QByteArray& data);
    void activateDue(qint64 nowNs);
    void writePending(qint64 nowNs);
    void finishPiece(qint64 nowNs);
    qint64 nextDeadlineNs() const;
    bool busyLocked() const;

    // Standard threads and mutexes rather than Qt's, so that ThreadSanitizer
    // sees them in an uninstrumented Qt.
    std::mutex m_lifeMutex; // serialises start() and unplug()
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    int m_masterFd = -1;
    int m_ownSlaveFd = -1;
    int m_wakeFd = -1;
    QString m_slavePath;
    QString m_error;
    QElapsedTimer m_clock;

    DeviceModel m_model;
    bool m_silent = false;
    bool m_pacing = true;
    qint64 m_frameGapNs = 30'000'000;
    qint64 m_chunkGapNs = 5'000'000;
    QList<int> m_cutPoints;
    bool m_randomChunks = false;
    QRandomGenerator m_chunkRng;
    QHash<QByteArray, QByteArray> m_scripted;

    QList<SeenCommand> m_log;
    int m_commandCount = 0;

    // Owned by the I/O thread, but read by waitUntilQuiet under the mutex.
    QByteArray m_rx;
    bool m_rxOverflow = false;
    bool m_rxMismatch = false;
    qint64 m_rxLastNs = 0;
    SeenCommand m_rxSeen;
    std::vector<Scheduled> m_scheduled;
    std::deque<Piece> m_active;
    int m_pieceOffset = 0;
    bool m_pieceStarted = false;
    qint64 m_pieceStartNs = 0;
    qint64 m_pieceCharNs = 0;
    qint64 m_lastEndNs = 0;
    bool m_waitWritable = false;
    bool m_masterDead = false;
};

} // namespace emu

Q_DECLARE_METATYPE(emu::SeenCommand)
