#pragma once
// The session log file: every line of the traffic log, as it is logged, in a
// plain UTF-8 file of its own for each run, so that nothing is lost when the
// terminal trims its oldest lines or the program ends. A line per entry:
//   2026-12-22 09:45:21.123 передано GETVER
//   2026-12-22 09:45:21.140 принято  Zarit-540-03 ...
// (local time to the millisecond, the direction, the text with control
// characters written as \r, \n, \t, \xHH and a backslash doubled).
// The writing runs on a thread of its own, so a slow disk never holds up the
// window; a file that cannot be made or written is reported once and the
// log goes on without it.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

class QFile;
class TTrafficLog;
struct TTrafficEntry;

class TSessionLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepRuns = 20;
    static constexpr qint64 kKeepBytes = qint64(200) * 1024 * 1024;
    // Lines handed over and not yet written beyond which new ones are left
    // out (and counted in the file) rather than kept waiting in memory.
    static constexpr qint64 kMaxBacklog = 200000;
    // The same in characters, for long lines.
    static constexpr qint64 kMaxBacklogCharacters = 32 * 1024 * 1024;
    // The size one run's file may reach; there it ends with a line that says
    // so (the lines after are not written) and the failure is reported once.
    static constexpr qint64 kMaxFileBytes = qint64(100) * 1024 * 1024;

    // <the program's data folder>/logs
    static QString DefaultFolder();
    // The one started by the program, if any.
    static TSessionLog* Current();

    explicit TSessionLog(QObject* parent = nullptr);
    // Writes what was handed over before it returns.
    ~TSessionLog() override;

    // Makes the file for this run in folder, named by its start time, removes
    // the oldest files beyond kKeepRuns runs or kKeepBytes, and writes every
    // line of log from now on. False (and failed() emitted) when the file
    // cannot be made.
    bool Start(TTrafficLog& log, const QString& folder,
               const QDateTime& started = QDateTime::currentDateTime());
    // Writes into the given file (which is replaced).
    bool StartFile(TTrafficLog& log, const QString& path);
    // The bound of the file, before Start (tests).
    void SetMaximumFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }

    QString Folder() const { return m_folder; }
    QString FilePath() const { return m_path; }
    // Returns once everything handed over so far is written (or given up).
    void Flush();

    // One line of the file, its line end included.
    static QByteArray FormatLine(const TTrafficEntry& e);

signals:
    // Once, when the file could not be made or a write failed; the message is
    // for the engineer.
    void failed(const QString& message);

private:
    void startWriting(TTrafficLog& log, std::unique_ptr<QFile> file);
    void attach(TTrafficLog& log);
    void fail(const QString& reason);
    class Writer;
    std::unique_ptr<Writer> m_writer;
    QString m_folder;
    QString m_path;
    bool m_failed = false;
    qint64 m_maxFileBytes = kMaxFileBytes;
    qint64 m_skipped = 0; // lines left out since the last batch written
};
