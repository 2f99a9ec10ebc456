#include "link/uSessionLog.h"

#include "link/uPrintable.h"
#include "link/uTrafficLog.h"
#include "platform/uFileError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#endif
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TSessionLog* g_current = nullptr;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// "100 МБ", "10 КБ", "512 байт"
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 МБ").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 КБ").arg(bytes / 1024);
    return QStringLiteral("%1 байт").arg(bytes);
}

// A new file at path, never one already there nor one a link planted there
// points to: -1 with errno (EEXIST for either) otherwise.
int createNew(const QString& path)
{
#ifdef Q_OS_WIN
    // The name as the system's wide text (a user folder may be named in
    // Cyrillic), bytes written as they are, the handle not inherited by
    // programs started meanwhile.
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
#else
    return ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
}

// The first of folder/stem.log, stem_2.log, ... that can be made new.
int createRunFile(const QString& folder, const QString& stem, QString* path)
{
    const QDir dir(folder);
    for (int n = 1; n < 10000; ++n) {
        *path = dir.filePath(n == 1 ? stem + QStringLiteral(".log")
                                    : QStringLiteral("%1_%2.log").arg(stem).arg(n));
        const int fd = createNew(*path);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

qint64 localNowMs()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

// Needs a value from 0 to 99, as it makes exactly two digits: 7 gives "07".
void appendTwo(QByteArray& out, int v)
{
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

// The date's text, made once a day rather than once a line.
struct DayText {
    // The starting value matches no day a stamp can yield, so the first stamp always builds the
    // text.
    qint64 day = std::numeric_limits<qint64>::min();
    QByteArray text;
};

void appendStamp(QByteArray& out, qint64 localMs, DayText& cache)
{
    // The second modulo keeps the time of day positive before 1970. For -1 it gives 86399999, the
    // day becomes -1, and the stamp reads 23:59:59.999 of the day before the epoch.
    const qint64 t = ((localMs % kDayMs) + kDayMs) % kDayMs;
    const qint64 day = (localMs - t) / kDayMs;
    if (day != cache.day) {
        cache.day = day;
        cache.text = QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate).toLatin1();
    }
    const int ms = int(t);
    out += cache.text;
    out += ' ';
    // For 45296789 ms into the day the parts are 12, 34, 56, then 7 and 89, giving "12:34:56.789".
    appendTwo(out, ms / 3600000);
    out += ':';
    appendTwo(out, ms / 60000 % 60);
    out += ':';
    appendTwo(out, ms / 1000 % 60);
    out += '.';
    out += char('0' + ms % 1000 / 100);
    appendTwo(out, ms % 100);
}

void appendLine(QByteArray& out, const TTrafficEntry& e, DayText& day)
{
    appendStamp(out, e.localMs, day);
    out += e.sent() ? " передано " : " принято  ";
    // Whatever the device sent stays on its one line and can be read back.
    out += PrintableText(e.text, TPrintable::Reversible).toUtf8();
    out += '\n';
}

} // namespace

// The writing thread and the queue of batches it takes from. The hand-over
// is a plain mutex and condition variable, so that nothing but the queue is
// shared; the file is used by the thread alone once it runs.
class TSessionLog::Writer {
public:
    Writer(TSessionLog* owner, std::unique_ptr<QFile> file, const QString& path, qint64 maxBytes)
        : m_owner(owner), m_file(std::move(file)), m_path(path), m_maxBytes(maxBytes),
          m_thread([this] { run(); })
    {
    }
    // Writes what is queued, then ends the thread.
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // Beyond the lines or characters waiting given, the batch is refused.
    bool push(const QList<TTrafficEntry>& batch, qint64 skipped, qint64 maxWaiting,
              qint64 maxCharacters)
    {
        qint64 characters = 0;
        for (const TTrafficEntry& e : batch)
            characters += e.text.size();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_waiting > maxWaiting || m_waitingCharacters > maxCharacters)
                return false;
            m_waiting += batch.size();
            m_waitingCharacters += characters;
            m_queue.push_back({batch, skipped, characters});
        }
        m_wake.notify_one();
        return true;
    }
    void flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }
    QString failure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

private:
    struct Item {
        QList<TTrafficEntry> batch;
        qint64 skipped;
        qint64 characters;
    };
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_checked.start();
        for (;;) {
            m_wake.wait_for(lock, std::chrono::seconds(1),
                            [this] { return m_stopping || !m_queue.empty(); });
            if (m_checked.elapsed() >= kCheckMs) {
                lock.unlock();
                checkFile();
                lock.lock();
            }
            if (m_queue.empty()) {
                if (m_stopping)
                    return; // everything written
                continue;
            }
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            m_waiting -= item.batch.size();
            m_waitingCharacters -= item.characters;
            m_busy = true;
            lock.unlock();
            write(item);
            item = {};
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }
    // Once a second: the file written is still the one at its path. When it
    // has gone (its folder removed while the program runs), every later line
    // would go to a file no one can open: it is made anew, or the failure
    // reported.
    void checkFile()
    {
        m_checked.start();
        if (!m_ok)
            return;
        struct stat open = {}, named = {};
        const QByteArray path = QFile::encodeName(m_path);
        if (::fstat(m_file->handle(), &open) != 0 ||
            (::stat(path.constData(), &named) == 0 && named.st_dev == open.st_dev &&
             named.st_ino == open.st_ino))
            return;
        const QFileInfo info(m_path);
        QString made;
        errno = 0;
        const int fd = QDir().mkpath(info.absolutePath())
                           ? createRunFile(info.absolutePath(), info.completeBaseName(), &made)
                           : -1;
        auto file = std::make_unique<QFile>(made);
        if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                  QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            report(QStringLiteral("файл журнала удалён во время работы, новый не удаётся "
                                  "создать (%1)")
                       .arg(FileErrorReason(errno, QStringLiteral("папки нет"))));
            return;
        }
        m_file = std::move(file);
        m_path = made;
        m_bytes = 0;
        TSessionLog* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, made] { owner->m_path = made; }, Qt::QueuedConnection);
        m_buf.clear();
        appendStamp(m_buf, localNowMs(), m_day);
        m_buf += " журнал продолжен: прежний файл удалён во время работы, строки последней "
                 "секунды перед этим могли в него не попасть\n";
        if (m_file->write(m_buf) != m_buf.size())
            report(FileErrorReason(errno, m_file->errorString()));
        m_bytes += m_buf.size();
    }
    // Stops the writing, and has the owner say why (once).
    void report(const QString& reason)
    {
        m_ok = false;
        m_file->close();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = reason;
        }
        TSessionLog* owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner] { owner->fail(owner->m_writer->failure()); }, Qt::QueuedConnection);
    }
    void write(const Item& item)
    {
        if (!m_ok)
            return;
        m_buf.clear();
        if (item.skipped > 0 && !item.batch.isEmpty()) {
            appendStamp(m_buf, item.batch.first().localMs, m_day);
            m_buf += " пропущено " + QByteArray::number(item.skipped) +
                     " строк: запись на диск не успевает\n";
        }
        // Whole lines up to the file's bound, and there a last line that says
        // why the file ends.
        const QByteArray stop = " журнал остановлен: файл достиг " + sizeText(m_maxBytes).toUtf8() +
                                ", следующие строки в него не записываются\n";
        const qsizetype stopSize = 23 + stop.size(); // with its time
        bool full = false;
        for (const TTrafficEntry& e : item.batch) {
            const qsizetype before = m_buf.size();
            appendLine(m_buf, e, m_day);
            if (m_bytes + m_buf.size() + stopSize > m_maxBytes) {
                m_buf.truncate(before);
                appendStamp(m_buf, e.localMs, m_day);
                m_buf += stop;
                full = true;
                break;
            }
        }
        errno = 0;
        const bool written = m_file->write(m_buf) == m_buf.size() && m_file->flush();
        m_bytes += m_buf.size();
        if (!written || full) {
            const int err = errno;
            report(written ? QStringLiteral("файл журнала достиг %1, дальнейшие строки в него не "
                                            "пишутся")
                                 .arg(sizeText(m_maxBytes))
                           : FileErrorReason(err, m_file->errorString()));
        }
    }

    static constexpr qint64 kCheckMs = 1000;
    TSessionLog* m_owner;
    std::unique_ptr<QFile> m_file;
    QString m_path; // of the file written, for the writing thread
    QElapsedTimer m_checked;
    qint64 m_maxBytes;
    qint64 m_bytes = 0; // written to the file so far
    QByteArray m_buf;
    DayText m_day;
    bool m_ok = true;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_queue;
    qint64 m_waiting = 0;
    qint64 m_waitingCharacters = 0;
    bool m_busy = false;
    bool m_stopping = false;
    QString m_failure;
    std::thread m_thread; // last: starts once the rest is made
};

QString TSessionLog::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/logs");
}

TSessionLog* TSessionLog::Current() { return g_current; }

TSessionLog::TSessionLog(QObject* parent) : QObject(parent) {}

TSessionLog::~TSessionLog()
{
    if (g_current == this)
        g_current = nullptr;
    if (m_writer) {
        // The commit must come while the writer exists, since the connected slot pushes into it;
        // the reset then waits until the queue is written.
        TTrafficLog::instance().commit(); // the last lines of the run
        m_writer.reset();
    }
}

QByteArray TSessionLog::FormatLine(const TTrafficEntry& e)
{
    QByteArray out;
    DayText day;
    appendLine(out, e, day);
    return out;
}

bool TSessionLog::Start(TTrafficLog& log, const QString& folder, const QDateTime& started)
{
    m_folder = folder;
    const QDir dir(folder);
    const QString stem = started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (!QDir().mkpath(folder)) {
        m_path = dir.filePath(stem + QStringLiteral(".log"));
        fail(QStringLiteral("папку не удаётся создать"));
        return false;
    }
    // Made new under a name of its own: a file or a link already at a name
    // (one planted to have the log written elsewhere) passes it by.
    errno = 0;
    const int fd = createRunFile(folder, stem, &m_path);
    auto file = std::make_unique<QFile>(m_path);
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                              QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        fail(FileErrorReason(errno, file->errorString()));
        return false;
    }
    startWriting(log, std::move(file));
    const QString name = QFileInfo(m_path).fileName();

    // Oldest first: the names are the start times.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    qint64 total = 0;
    for (const QFileInfo& f : files)
        total += f.size();
    qsizetype count = files.size();
    for (const QFileInfo& f : files) {
        if (count <= kKeepRuns && total <= kKeepBytes)
            break;
        if (f.fileName() == name)
            continue;
        if (QFile::remove(f.filePath())) {
            --count;
            total -= f.size();
        }
    }
    return true;
}

bool TSessionLog::StartFile(TTrafficLog& log, const QString& path)
{
    m_path = path;
    auto file = std::make_unique<QFile>(path);
    errno = 0;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(FileErrorReason(errno, file->errorString()));
        return false;
    }
    startWriting(log, std::move(file));
    return true;
}

void TSessionLog::startWriting(TTrafficLog& log, std::unique_ptr<QFile> file)
{
    m_writer = std::make_unique<Writer>(this, std::move(file), m_path, m_maxFileBytes);
    attach(log);
    g_current = this;
}

void TSessionLog::attach(TTrafficLog& log)
{
    connect(&log, &TTrafficLog::committed, this, [this](const QList<TTrafficEntry>& batch) {
        // A disk slower than the traffic must not make the lines waiting for
        // it grow without end: beyond the bound they are counted, and the
        // file says how many are missing.
        if (m_writer->push(batch, m_skipped, kMaxBacklog, kMaxBacklogCharacters))
            m_skipped = 0;
        else
            m_skipped += batch.size();
    });
}

void TSessionLog::Flush()
{
    // Waits for the batches already pushed; traffic not yet committed is not included.
    if (m_writer)
        m_writer->flush();
}

void TSessionLog::fail(const QString& reason)
{
    // Only the first failure is reported.
    if (m_failed)
        return;
    m_failed = true;
    const QString message =
        QStringLiteral("Журнал сеанса не записывается на диск: %1.\r\nФайл: %2\r\n"
                       "Программа продолжает работу; строки видны в окне терминала.")
            .arg(reason, QDir::toNativeSeparators(m_path));
    // Reported from the event loop, never from inside the call that failed.
    QMetaObject::invokeMethod(
        this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
}
