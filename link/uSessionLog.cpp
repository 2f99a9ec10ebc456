#include "link/uSessionLog.h"

#include "link/uTrafficLog.h"
#include "platform/uFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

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

void appendTwo(QByteArray& out, int v)
{
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

// The date's text, made once a day rather than once a line.
struct DayText {
    qint64 day = std::numeric_limits<qint64>::min();
    QByteArray text;
};

void appendStamp(QByteArray& out, qint64 localMs, DayText& cache)
{
    const qint64 t = ((localMs % kDayMs) + kDayMs) % kDayMs;
    const qint64 day = (localMs - t) / kDayMs;
    if (day != cache.day) {
        cache.day = day;
        cache.text = QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate).toLatin1();
    }
    const int ms = int(t);
    out += cache.text;
    out += ' ';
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
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray text = e.text.toUtf8();
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (uchar(c) < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[uchar(c) >> 4];
                out += hex[uchar(c) & 15];
            } else {
                out += c;
            }
        }
    }
    out += '\n';
}

} // namespace

// The writing thread and the queue of batches it takes from. The hand-over
// is a plain mutex and condition variable, so that nothing but the queue is
// shared; the file is used by the thread alone once it runs.
class TSessionLog::Writer {
public:
    Writer(TSessionLog* owner, std::unique_ptr<QFile> file, qint64 maxBytes)
        : m_owner(owner), m_file(std::move(file)), m_maxBytes(maxBytes), m_thread([this] { run(); })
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
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and everything written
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
            m_ok = false;
            const QString reason =
                written ? QStringLiteral("файл журнала достиг %1, дальнейшие строки в него не "
                                         "пишутся")
                              .arg(sizeText(m_maxBytes))
                        : FileErrorReason(err, m_file->errorString());
            m_file->close();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failure = reason;
            }
            TSessionLog* owner = m_owner;
            QMetaObject::invokeMethod(
                owner, [owner] { owner->fail(owner->m_writer->failure()); }, Qt::QueuedConnection);
        }
    }

    TSessionLog* m_owner;
    std::unique_ptr<QFile> m_file;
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
    QDir dir(folder);
    const QString stem = started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString name = stem + QStringLiteral(".log");
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1_%2.log").arg(stem).arg(n);
    if (!QDir().mkpath(folder)) {
        m_path = dir.filePath(name);
        fail(QStringLiteral("папку не удаётся создать"));
        return false;
    }
    if (!StartFile(log, dir.filePath(name)))
        return false;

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
    m_writer = std::make_unique<Writer>(this, std::move(file), m_maxFileBytes);
    attach(log);
    g_current = this;
    return true;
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
    if (m_writer)
        m_writer->flush();
}

void TSessionLog::fail(const QString& reason)
{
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
