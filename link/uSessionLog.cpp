#include "link/uSessionLog.h"

#include "link/uTrafficLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <limits>

namespace {

TSessionLog* g_current = nullptr;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

QString reasonText(int err, const QString& fallback)
{
    switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("на диске нет места");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("нет права записи");
    default: return fallback.isEmpty() ? QStringLiteral("ошибка записи") : fallback;
    }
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

// Lives on the writing thread; everything it does runs there.
class TSessionLog::Writer : public QObject {
public:
    Writer(TSessionLog* owner, QFile* file) : m_owner(owner), m_file(file)
    {
        m_file->setParent(this);
    }
    void write(const QList<TTrafficEntry>& batch, qint64 skipped)
    {
        m_owner->m_backlog -= batch.size();
        if (!m_ok)
            return;
        m_buf.clear();
        if (skipped > 0 && !batch.isEmpty()) {
            appendStamp(m_buf, batch.first().localMs, m_day);
            m_buf += " пропущено " + QByteArray::number(skipped) +
                     " строк: запись на диск не успевает\n";
        }
        for (const TTrafficEntry& e : batch)
            appendLine(m_buf, e, m_day);
        errno = 0;
        if (m_file->write(m_buf) != m_buf.size() || !m_file->flush()) {
            const int err = errno;
            m_ok = false;
            const QString reason = reasonText(err, m_file->errorString());
            m_file->close();
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, reason] { owner->fail(reason); }, Qt::QueuedConnection);
        }
    }

private:
    TSessionLog* m_owner;
    QFile* m_file;
    QByteArray m_buf;
    DayText m_day;
    bool m_ok = true;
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
    if (m_thread) {
        TTrafficLog::instance().commit(); // the last lines of the run
        Flush();
        m_thread->quit();
        m_thread->wait();
        delete m_writer;
        delete m_thread;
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
    auto* file = new QFile(path);
    errno = 0;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = reasonText(errno, file->errorString());
        delete file;
        fail(reason);
        return false;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("session log"));
    m_writer = new Writer(this, file);
    m_writer->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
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
        if (m_backlog > kMaxBacklog) {
            m_skipped += batch.size();
            return;
        }
        m_backlog += batch.size();
        Writer* w = m_writer;
        const qint64 skipped = std::exchange(m_skipped, 0);
        QMetaObject::invokeMethod(
            w, [w, batch, skipped] { w->write(batch, skipped); }, Qt::QueuedConnection);
    });
}

void TSessionLog::Flush()
{
    if (m_thread && m_thread->isRunning())
        QMetaObject::invokeMethod(
            m_writer, [] {}, Qt::BlockingQueuedConnection);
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
