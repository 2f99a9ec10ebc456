#include "link/uSessionLog.h"

#include "link/uTrafficLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>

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

} // namespace

// Lives on the writing thread; everything it does runs there.
class TSessionLog::Writer : public QObject {
public:
    Writer(TSessionLog* owner, QFile* file) : m_owner(owner), m_file(file)
    {
        m_file->setParent(this);
    }
    void write(const QList<TTrafficEntry>& batch)
    {
        if (!m_ok)
            return;
        m_buf.clear();
        for (const TTrafficEntry& e : batch)
            m_buf += FormatLine(e);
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
    out.reserve(40 + e.text.size());
    const qint64 ms = e.localMs;
    const qint64 dayStart = ms - (((ms % kDayMs) + kDayMs) % kDayMs);
    const QDate date = QDate(1970, 1, 1).addDays(dayStart / kDayMs);
    const int t = int(ms - dayStart);
    out += date.toString(Qt::ISODate).toLatin1();
    out += ' ';
    appendTwo(out, t / 3600000);
    out += ':';
    appendTwo(out, t / 60000 % 60);
    out += ':';
    appendTwo(out, t / 1000 % 60);
    out += '.';
    out += char('0' + t % 1000 / 100);
    appendTwo(out, t % 100);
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
        Writer* w = m_writer;
        QMetaObject::invokeMethod(
            w, [w, batch] { w->write(batch); }, Qt::QueuedConnection);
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
