/*
 * Puts the device model on a pseudo-terminal, served by one I/O thread. Received bytes gather in
 * m_rx until the line has been quiet for the frame gap; then frameCommand() logs them, asks the
 * model and schedules the reply by due time. activateDue() cuts a due reply into pieces,
 * writePending() sends them at the line's pace, and finishPiece() applies the model's state change
 * after the last one. The model, the queues and the settings are shared with the callers' threads
 * under m_mutex, while m_lifeMutex keeps start() and unplug() apart and is taken first.
 */
#include "emulator/PtyEmulator.h"
#include "emulator/PtyLineState.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

constexpr qsizetype MaxCommandBytes = 4096; // a run longer than any command is kept only this far
constexpr qsizetype MaxLogEntries = 10000;
constexpr qint64 PacingQuantumNs =
    2'000'000; // paced output wakes about this often, not once a byte

// A Linux pty keeps the baud rate, CSTOPB and PARODD that a program sets, but
// forces CS8 and clears PARENB. So data bits, and parity on versus off, never
// reach us: a program at 8N2 talks to a 7E2 device unhindered. Only the rest
// is compared.
bool settingsFit(const SeenCommand& seen, const LineMode& mode)
{
    return seen.baud == mode.baud && seen.twoStopBits == (mode.stopBits == 2) &&
           seen.oddParity == (mode.parity == Parity::Odd);
}

// A serial-port library that keeps a UUCP lock file for the pty it has open
// keeps it while its port sits on a line that died; the kernel meanwhile hands
// the freed pty number to the next one who asks. A device at that number could
// not be opened until the other port closes, so we pass such numbers by.
bool lockFileExists(const char* slaveName)
{
    // "/dev/pts/5" becomes "pts_5", so the files looked for are named LCK..pts_5.
    QByteArray name = slaveName;
    if (name.startsWith("/dev/"))
        name.remove(0, 5);
    name.replace('/', '_');
    for (const char* dir : {"/var/lock/", "/run/lock/", "/tmp/"}) {
        if (::access((dir + QByteArray("LCK..") + name).constData(), F_OK) == 0)
            return true;
    }
    return false;
}

// Returns a descriptor the caller must close, with the slave's path in name, or -1. After 16
// numbers in a row with lock files it gives up and also returns -1.
int openMaster(char* name, size_t size)
{
    std::vector<int> passedBy;
    int fd = -1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            break;
        if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, size) != 0) {
            ::close(fd);
            fd = -1;
            break;
        }
        if (!lockFileExists(name))
            break;
        passedBy.push_back(fd); // held open until we have ours, so it is not handed out again
        fd = -1;
    }
    // close() may overwrite errno, and start() builds its error text from it after this returns.
    const int saved = errno;
    for (int other : passedBy)
        ::close(other);
    errno = saved;
    return fd;
}

detail::PtyLineState lineStateOf(const LineMode& mode)
{
    return {mode.baud, mode.stopBits == 2, mode.parity == Parity::Odd};
}

} // namespace

PtyEmulator::PtyEmulator(QObject* parent) : QObject(parent)
{
    // commandReceived is emitted on the I/O thread. Qt can queue it to a receiver living in
    // another thread only if the argument type is registered.
    qRegisterMetaType<emu::SeenCommand>();
}

// The thread uses this object's members, so it must be joined before they are destroyed.
PtyEmulator::~PtyEmulator() { unplug(); }

bool PtyEmulator::start()
{
    // Held for the whole call. unplug() has to let go of m_mutex while it joins, and without this
    // second lock a start() could slip in at that point.
    std::lock_guard life(m_lifeMutex);
    std::unique_lock lock(m_mutex);
    if (m_thread.joinable())
        return true;
    closeFds();

    // The text is made before closeFds(), whose close() calls could change errno.
    const auto fail = [this](const char* what) {
        m_error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                               QString::fromLocal8Bit(std::strerror(errno)));
        closeFds();
        return false;
    };

    char name[128];
    m_masterFd = openMaster(name, sizeof name);
    if (m_masterFd < 0)
        return fail("posix_openpt");
    // readMaster() reads until EAGAIN with m_mutex held, so a blocking descriptor would stall the
    // thread and with it each caller of a setter.
    const int flags = fcntl(m_masterFd, F_GETFL);
    if (flags < 0 || fcntl(m_masterFd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");

    // Our own slave descriptor keeps the line up while the program closes and
    // re-opens its port; set raw at once so nothing echoes before it does.
    m_ownSlaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_ownSlaveFd < 0)
        return fail("open slave");
    struct termios t {};
    if (tcgetattr(m_ownSlaveFd, &t) != 0)
        return fail("tcgetattr");
    cfmakeraw(&t);
    // CLOCAL makes the line ignore modem control signals, and CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(m_ownSlaveFd, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    // Comes after tcsetattr(), which writes back the whole set of flags read earlier and would
    // undo the stop bit and parity settings made here.
    if (!detail::setPtyLineState(m_ownSlaveFd, lineStateOf(m_model.mode())))
        return fail("TCSETS2");

    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return fail("eventfd");

    m_slavePath = QString::fromLocal8Bit(name);
    m_error.clear();
    // Leftovers of an earlier run are dropped, and the times reset because m_clock restarts from
    // zero. The model, the scripted replies and the command log carry over from one run to the
    // next.
    m_rx.clear();
    m_rxMismatch = false;
    m_scheduled.clear();
    m_active.clear();
    m_pieceStarted = false;
    m_pieceOffset = 0;
    m_lastEndNs = 0;
    m_waitWritable = false;
    m_masterDead = false;
    m_stop = false;
    m_clock.start();

    // m_mutex is still held, so the loop waits at its first lock until start() has returned.
    m_thread = std::thread([this] { ioLoop(); });
    return true;
}

// Does no harm when nothing runs or when called twice. It must not be called on the I/O thread,
// for example from a directly connected slot of commandReceived, because it joins that thread.
void PtyEmulator::unplug()
{
    std::lock_guard life(m_lifeMutex);
    std::unique_lock lock(m_mutex);
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        // The loop needs m_mutex to get from ppoll() to its check of m_stop, so joining with the
        // lock held would deadlock.
        lock.unlock();
        m_thread.join();
        lock.lock();
    }
    // Only after the join, so the thread cannot poll or read a descriptor number that has already
    // been closed.
    closeFds();
    m_active.clear();
    m_scheduled.clear();
    m_rx.clear();
    // The queues are empty now, which lets a thread blocked in waitUntilQuiet() return.
    m_changed.notify_all();
}

void PtyEmulator::closeFds()
{
    for (int* fd : {&m_masterFd, &m_ownSlaveFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyEmulator::wake()
{
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        // The result can be ignored: the counter only has to be nonzero for ppoll() to return, and
        // several wakes before the next read merge into one.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool PtyEmulator::isRunning() const
{
    std::unique_lock lock(m_mutex);
    return m_thread.joinable();
}

QString PtyEmulator::slavePath() const
{
    std::unique_lock lock(m_mutex);
    return m_slavePath;
}

QString PtyEmulator::errorString() const
{
    std::unique_lock lock(m_mutex);
    return m_error;
}

DeviceModel PtyEmulator::model() const
{
    std::unique_lock lock(m_mutex);
    return m_model;
}

// Replies already scheduled are kept, and their state changes will be applied to the new model.
void PtyEmulator::setModel(const DeviceModel& model)
{
    std::unique_lock lock(m_mutex);
    m_model = model;
}

void PtyEmulator::setMode(const LineMode& mode)
{
    std::unique_lock lock(m_mutex);
    m_model.setMode(mode);
}

LineMode PtyEmulator::mode() const
{
    std::unique_lock lock(m_mutex);
    return m_model.mode();
}

void PtyEmulator::setSubscribers(const QList<Subscriber>& subscribers)
{
    std::unique_lock lock(m_mutex);
    m_model.setSubscribers(subscribers);
}

void PtyEmulator::setMapped(bool mapped)
{
    std::unique_lock lock(m_mutex);
    m_model.setMapped(mapped);
}

bool PtyEmulator::mapped() const
{
    std::unique_lock lock(m_mutex);
    return m_model.mapped();
}

void PtyEmulator::setBanner(const QByteArray& banner)
{
    std::unique_lock lock(m_mutex);
    m_model.setBanner(banner);
}

void PtyEmulator::setBannerDelayMs(int ms)
{
    std::unique_lock lock(m_mutex);
    m_model.setBannerDelayMs(ms);
}

void PtyEmulator::setSearchTimeMs(int ms)
{
    std::unique_lock lock(m_mutex);
    m_model.setSearchTimeMs(ms);
}

void PtyEmulator::setDrift(bool on, quint32 seed)
{
    std::unique_lock lock(m_mutex);
    m_model.setDrift(on, seed);
}

// A silent device still receives and logs commands, but the model is not asked, so a SET_COMM_PAR
// or RECONF heard meanwhile has no effect.
void PtyEmulator::setSilent(bool silent)
{
    std::unique_lock lock(m_mutex);
    m_silent = silent;
}

// The points are byte offsets into each reply. They are stored as given; cutsFor() drops those
// outside a reply and sorts the rest.
void PtyEmulator::setChunks(const QList<int>& cutPoints)
{
    std::unique_lock lock(m_mutex);
    m_cutPoints = cutPoints;
    m_randomChunks = false;
}

void PtyEmulator::setRandomChunks(quint32 seed)
{
    std::unique_lock lock(m_mutex);
    m_cutPoints.clear();
    m_randomChunks = true;
    m_chunkRng.seed(seed);
}

// Pieces take the gap when they are queued, so a change does not reach those already waiting.
void PtyEmulator::setChunkGapMs(int ms)
{
    std::unique_lock lock(m_mutex);
    m_chunkGapNs = qint64(qMax(0, ms)) * 1'000'000;
}

// The key is stripped like a received command, so "PING" and "PING\r\n" name the same entry. Only
// the bytes are replaced: the model's delay and state changes stay, and an empty reply suppresses
// the text alone.
void PtyEmulator::setScriptedReply(const QByteArray& command, const QByteArray& rawBytes)
{
    std::unique_lock lock(m_mutex);
    m_scripted.insert(DeviceModel::commandText(command), rawBytes);
}

void PtyEmulator::clearScriptedReplies()
{
    std::unique_lock lock(m_mutex);
    m_scripted.clear();
}

void PtyEmulator::setPacing(bool realistic)
{
    std::unique_lock lock(m_mutex);
    m_pacing = realistic;
    // Gets the loop to work out its deadline anew. A piece already begun keeps the character time
    // it started with.
    wake();
}

void PtyEmulator::setFrameGapMs(int ms)
{
    std::unique_lock lock(m_mutex);
    // At least 1 ms, since a gap of zero would end a command after whatever the first read
    // happened to deliver.
    m_frameGapNs = qint64(qMax(1, ms)) * 1'000'000;
    wake();
}

void PtyEmulator::sendRaw(const QByteArray& bytes)
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable() || bytes.isEmpty())
        return;
    // Goes straight behind the pieces now being sent, ahead of replies whose delay is still
    // running, and changes nothing in the model.
    enqueue(bytes, std::nullopt);
    wake();
}

QList<SeenCommand> PtyEmulator::commandLog() const
{
    // A deep copy: Qt's implicitly shared containers must not be shared
    // between the caller's thread and the I/O thread that keeps appending.
    std::unique_lock lock(m_mutex);
    QList<SeenCommand> out;
    out.reserve(m_log.size());
    for (const SeenCommand& c : m_log) {
        SeenCommand copy = c;
        copy.text = QByteArray(c.text.constData(), c.text.size());
        out.append(copy);
    }
    return out;
}

void PtyEmulator::clearCommandLog()
{
    std::unique_lock lock(m_mutex);
    m_log.clear();
    // Counted apart from the log, which drops its oldest entries when full. Clearing both makes
    // waitForCommandCount() count from zero again.
    m_commandCount = 0;
}

// Returns at once if enough commands have been counted already, and false if the time runs out.
// The wait releases m_mutex, so the I/O thread can go on.
bool PtyEmulator::waitForCommandCount(int n, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_commandCount >= n; });
}

// The caller must hold m_mutex. Bytes not yet framed count as busy, so a command just received is
// not mistaken for silence.
bool PtyEmulator::busyLocked() const
{
    return !m_rx.isEmpty() || !m_scheduled.empty() || !m_active.empty();
}

bool PtyEmulator::waitUntilQuiet(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !busyLocked(); });
}

// ---- the I/O thread ---------------------------------------------------------

void PtyEmulator::ioLoop()
{
    // m_mutex is held throughout the loop except while signals are emitted and while ppoll()
    // sleeps.
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        QList<SeenCommand> heard;
        const qint64 now = m_clock.nsecsElapsed();
        // Framing runs first so that a reply without delay is due, queued and written in this same
        // pass.
        if (!m_rx.isEmpty() && now - m_rxLastNs >= m_frameGapNs)
            frameCommand(now, &heard);
        activateDue(now);
        writePending(now);
        m_changed.notify_all();

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_masterFd, POLLIN, 0}};
        if (m_waitWritable)
            fds[1].events |= POLLOUT;
        // A dead master is left out of the poll, leaving only the wake descriptor, so the thread
        // can still be stopped.
        const nfds_t count = m_masterDead ? 1 : 2;
        const qint64 deadline = nextDeadlineNs();
        lock.unlock();

        // Emitted without the lock, so a directly connected slot may call the setters or
        // commandLog(). An undelayed reply may already be on the line by then.
        for (const SeenCommand& c : heard)
            emit commandReceived(c);

        timespec timeout{};
        if (deadline >= 0) {
            // Measured again because the slots above may have taken time. A deadline already past
            // becomes a zero timeout, as a negative one would be refused.
            const qint64 left = qMax<qint64>(0, deadline - m_clock.nsecsElapsed());
            timeout.tv_sec = time_t(left / 1'000'000'000);
            timeout.tv_nsec = long(left % 1'000'000'000);
        }
        const int rc = ppoll(fds, count, deadline >= 0 ? &timeout : nullptr, nullptr);
        lock.lock();
        // Covers a timeout and an interrupted wait alike; the next pass finds what is due from the
        // clock.
        if (rc <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 value;
            // Reading resets the counter to zero. Otherwise the descriptor would stay readable and
            // the loop would never sleep.
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        if (count < 2)
            continue;
        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))
            m_waitWritable = false;
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP))
            readMaster();
    }
}

void PtyEmulator::readMaster()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_masterFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // Cannot happen while we hold a slave descriptor; never poll it again
            // rather than spin on a line that keeps reporting an error.
            m_masterDead = true;
            return;
        }
        const qint64 now = m_clock.nsecsElapsed();
        detail::PtyLineState state;
        if (!detail::readPtyLineState(m_ownSlaveFd, &state))
            state = {};
        // The first bytes of a command fix its start time and the line settings it is compared
        // with; later reads only check that these have not changed.
        if (m_rx.isEmpty()) {
            m_rxSeen = SeenCommand();
            m_rxSeen.baud = state.baud;
            m_rxSeen.twoStopBits = state.twoStopBits;
            m_rxSeen.oddParity = state.oddParity;
            m_rxSeen.msSinceStart = now / 1'000'000;
            m_rxMismatch = false;
        } else if (state.baud != m_rxSeen.baud || state.twoStopBits != m_rxSeen.twoStopBits ||
                   state.oddParity != m_rxSeen.oddParity) {
            // The settings changed within one command: a real UART would have
            // heard garbage.
            m_rxMismatch = true;
        }
        // Bytes beyond the cap are read but dropped: with 4000 held and 200 arriving, 96 are kept.
        // The time still advances, so an overlong run stays one command until the line goes quiet.
        m_rx.append(buffer, qMin<qsizetype>(n, MaxCommandBytes - m_rx.size()));
        m_rxLastNs = now;
    }
}

// Silence alone ends a command, not a line end. "PING\r\nSTATE\r\n" sent in one burst is therefore
// a single command, which the model does not know.
void PtyEmulator::frameCommand(qint64 nowNs, QList<SeenCommand>* heard)
{
    SeenCommand seen = m_rxSeen;
    seen.text = m_rx;
    // Compared with the mode in force now. A switch whose reply has not gone out yet does not
    // count.
    seen.matched = !m_rxMismatch && settingsFit(seen, m_model.mode());
    m_rx.clear();
    m_rxMismatch = false;

    if (m_log.size() >= MaxLogEntries)
        m_log.removeFirst();
    m_log.append(seen);
    ++m_commandCount;
    heard->append(seen);

    if (!seen.matched || m_silent)
        return;
    const Response response = m_model.respond(seen.text);
    QByteArray bytes = response.bytes();
    const auto scripted = m_scripted.constFind(DeviceModel::commandText(seen.text));
    if (scripted != m_scripted.cend())
        bytes = *scripted;
    // An effect without bytes must still go through the queue, so only a reply with neither is
    // dropped here.
    if (bytes.isEmpty() && !response.hasEffects())
        return;

    Scheduled item{nowNs + qint64(response.delayMs) * 1'000'000, bytes, response};
    // upper_bound keeps the queue sorted by due time, and replies due together in order of
    // arrival. With a 3000 ms search, a PING heard 100 ms after RECONF is placed ahead of it and
    // answered first.
    const auto at = std::upper_bound(m_scheduled.begin(), m_scheduled.end(), item.dueNs,
                                     [](qint64 due, const Scheduled& s) { return due < s.dueNs; });
    m_scheduled.insert(at, std::move(item));
}

void PtyEmulator::activateDue(qint64 nowNs)
{
    auto due = m_scheduled.begin();
    while (due != m_scheduled.end() && due->dueNs <= nowNs) {
        enqueue(due->data, due->effects);
        ++due;
    }
    m_scheduled.erase(m_scheduled.begin(), due);
}

QList<int> PtyEmulator::cutsFor(const QByteArray& data)
{
    QList<int> cuts;
    const int size = int(data.size());
    if (m_randomChunks && size > 1) {
        const int count = 1 + int(m_chunkRng.bounded(4));
        // With a size of 10, bounded(9) gives 0..8 and the cut falls in 1..9, so neither side is
        // empty. A single byte cannot be cut, hence the size check above.
        for (int i = 0; i < count; ++i)
            cuts << 1 + int(m_chunkRng.bounded(size - 1));
        // The cut the program's line splitter finds hardest: between CR and LF.
        if (m_chunkRng.bounded(2)) {
            QList<int> lineEnds;
            for (int i = 0; i + 1 < size; ++i) {
                if (data[i] == '\r' && data[i + 1] == '\n')
                    lineEnds << i + 1;
            }
            if (!lineEnds.isEmpty())
                cuts << lineEnds[int(m_chunkRng.bounded(int(lineEnds.size())))];
        }
    } else {
        for (int c : m_cutPoints) {
            if (c > 0 && c < size)
                cuts << c;
        }
    }
    std::sort(cuts.begin(), cuts.end());
    // unique() removes only neighbours, so the sort must come first. A repeated cut would give
    // enqueue() an empty piece.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

void PtyEmulator::enqueue(const QByteArray& data, const std::optional<Response>& effects)
{
    int from = 0;
    for (int cut : cutsFor(data)) {
        // Ten bytes cut at 3 and 7 become pieces of 3, 4 and 3 bytes. The first has no gap before
        // it, and none but the last carries the effects.
        m_active.push_back(
            {data.mid(from, cut - from), from == 0 ? 0 : m_chunkGapNs, std::nullopt});
        from = cut;
    }
    // Empty data still yields one empty piece, which is how a reply without text gets its state
    // change applied.
    m_active.push_back({data.mid(from), from == 0 ? 0 : m_chunkGapNs, effects});
}

void PtyEmulator::writePending(qint64 nowNs)
{
    while (!m_active.empty() && !m_waitWritable) {
        Piece& piece = m_active.front();
        if (m_masterDead) {
            // Replies still waiting are dropped together with their effects, so the model does not
            // change for bytes that were not sent.
            m_active.clear();
            m_pieceStarted = false;
            return;
        }
        if (!m_pieceStarted) {
            // Counting from the end of the previous piece keeps paced replies from overlapping,
            // even when both were due at the same moment.
            m_pieceStartNs = qMax(nowNs, m_lastEndNs + piece.gapBeforeNs);
            // Fixed for the whole piece, so a mode change applies from the next piece on. Zero
            // means unpaced.
            m_pieceCharNs = m_pacing ? characterTimeNs(m_model.mode()) : 0;
            m_pieceOffset = 0;
            m_pieceStarted = true;
        }
        if (nowNs < m_pieceStartNs)
            return;
        qsizetype allowed = piece.data.size() - m_pieceOffset;
        // The first byte is due at the start and one more after each character time. At 4800 7E2,
        // 5 ms into a piece, 5000000 / 2291666 + 1 = 3 bytes are due, less those already written.
        if (m_pieceCharNs > 0)
            allowed = qMin<qsizetype>(allowed,
                                      (nowNs - m_pieceStartNs) / m_pieceCharNs + 1 - m_pieceOffset);
        if (allowed > 0) {
            const ssize_t n =
                ::write(m_masterFd, piece.data.constData() + m_pieceOffset, size_t(allowed));
            if (n < 0) {
                // A full pty ends the loop until ppoll() reports it writable, an interrupted write
                // is repeated, and other errors mark the master dead so that the next round clears
                // the queue.
                if (errno == EAGAIN)
                    m_waitWritable = true;
                else if (errno != EINTR)
                    m_masterDead = true;
                continue;
            }
            m_pieceOffset += int(n);
        }
        if (m_pieceOffset < piece.data.size()) {
            if (m_pieceCharNs > 0)
                return; // the rest is not due yet
            continue;   // a short write: try again until the pty pushes back
        }
        finishPiece(nowNs);
    }
}

void PtyEmulator::finishPiece(qint64 nowNs)
{
    Piece piece = std::move(m_active.front());
    m_active.pop_front();
    // A paced piece ends when its last character would have left the wire, which is later than the
    // write that delivered it.
    m_lastEndNs = m_pieceCharNs > 0 ? m_pieceStartNs + piece.data.size() * m_pieceCharNs : nowNs;
    m_pieceStarted = false;
    m_pieceOffset = 0;
    // Applied before the next piece starts, so a reply queued behind SET_COMM_PAR_OK is paced at
    // the new mode.
    if (piece.effects)
        m_model.apply(*piece.effects);
}

// Returns the earliest time at which the loop has work, or -1 for none, in which case it sleeps
// until a descriptor becomes ready.
qint64 PtyEmulator::nextDeadlineNs() const
{
    qint64 deadline = -1;
    const auto sooner = [&deadline](qint64 t) {
        if (deadline < 0 || t < deadline)
            deadline = t;
    };
    if (!m_rx.isEmpty())
        sooner(m_rxLastNs + m_frameGapNs);
    if (!m_scheduled.empty())
        sooner(m_scheduled.front().dueNs);
    // While the pty is full, ppoll() signals when writing can go on, so a deadline here would only
    // make the loop spin.
    if (!m_active.empty() && !m_waitWritable && !m_masterDead && m_pieceStarted) {
        if (m_pieceOffset == 0 || m_pieceCharNs == 0) {
            sooner(m_pieceStartNs);
        } else {
            // At 115200 8N1 a character takes 86805 ns, so 23 bytes share one wake. At 4800 7E2
            // the division gives 0, and the minimum of 1 means a wake for each byte.
            const qint64 batch = qMax<qint64>(1, PacingQuantumNs / m_pieceCharNs);
            // Byte k is due k character times after the start, so this is the moment the last byte
            // of the batch falls due. A batch may reach past the end of the piece; writePending()
            // limits what is written.
            sooner(m_pieceStartNs + (m_pieceOffset + batch - 1) * m_pieceCharNs);
        }
    }
    return deadline;
}

} // namespace emu
