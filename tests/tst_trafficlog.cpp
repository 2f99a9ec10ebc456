// The traffic log's document as lines go in batched and trimmed, and the
// session log file beside it: its lines for a conversation with the emulated
// base, its failures, and the bound on the files kept.
#include "AppFixture.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uPrintable.h"
#include "link/uSessionLog.h"
#include "link/uTrafficLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct Entry {
    QString text;
    bool newParagraph;
    bool bold;
};

// "s:" a sent line (both flags, as the engine and the poll trace it), "r:" a
// received one (neither); "b:" bold alone and "p:" a paragraph alone.
QList<Entry> parse(const QStringList& marked)
{
    QList<Entry> out;
    for (const QString& s : marked) {
        const QChar k = s.at(0);
        out.append({s.mid(2), k == u's' || k == u'p', k == u's' || k == u'b'});
    }
    return out;
}

// The log appended line by line, each line its own cursor and edit: the
// form the batched log must keep.
void appendOneByOne(QTextDocument& doc, const Entry& e)
{
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setFontWeight(e.bold ? QFont::Bold : QFont::Normal);
    bool empty = doc.isEmpty() && doc.blockCount() == 1;
    if (e.newParagraph) {
        if (!empty)
            c.insertBlock(QTextBlockFormat(), fmt);
        empty = false;
    }
    if (!empty)
        c.insertBlock(QTextBlockFormat(), fmt);
    c.insertText(e.text, fmt);
}

// Each block with the weight of its mark and of every fragment.
QStringList describe(const QTextDocument& doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QString d = QStringLiteral("[%1]").arg(b.charFormat().fontWeight());
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            d += QStringLiteral("%1:%2|")
                     .arg(it.fragment().charFormat().fontWeight())
                     .arg(it.fragment().text());
        out << d;
    }
    return out;
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestTrafficLog : public QObject {
    Q_OBJECT
    TTrafficLog& log = TTrafficLog::instance();

private slots:
    void init()
    {
        log.setMaximumLines(TTrafficLog::kDefaultMaximumLines);
        TrafficLog()->clear();
    }

    // However the lines are gathered into edits, the document is the one
    // that appending them one by one gives: text, blocks, bold and regular
    // runs, the marks of empty lines.
    void batchesKeepTheLog_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("conversation") << QStringList{"s:GETVER", "r:Zarit-540-03 «база» №1",
                                                     "s:GETADT", "r:Net number:00", "r:END_GETADT"};
        QTest::newRow("received first") << QStringList{"r:first", "r:second", "s:PING", "r:PONG"};
        QTest::newRow("empty lines on an empty log")
            << QStringList{"r:", "r:", "s:", "r:x", "s:", "s:"};
        QTest::newRow("breaks inside lines")
            << QStringList{"r:a\rb", "r:c\nd", "r:e\r\nf", "r:g\r", "s:\nh", "r:ж\u2029з", "r:\r"};
        QTest::newRow("style every line")
            << QStringList{"s:1", "r:2", "b:3", "p:4", "r:5", "b:6", "b:7", "p:", "r:8"};
        QTest::newRow("sent only") << QStringList{"s:SEND RSSI 1", "s:SEND RSSI 2", "s:"};
    }
    void batchesKeepTheLog()
    {
        QFETCH(QStringList, lines);
        const QList<Entry> entries = parse(lines);
        QTextDocument expected;
        // Also onto a log that holds lines already.
        for (const bool prefilled : {false, true}) {
            expected.clear();
            if (prefilled)
                appendOneByOne(expected, {QStringLiteral("before"), false, false});
            for (const Entry& e : entries)
                appendOneByOne(expected, e);
            // Everything in one edit, an edit per line, and cuts in between.
            for (const int every : {0, 1, 2, 3}) {
                TrafficLog()->clear();
                if (prefilled)
                    TraceToTerminal(QStringLiteral("before"), false, false);
                for (int i = 0; i < entries.size(); ++i) {
                    TraceToTerminal(entries[i].text, entries[i].newParagraph, entries[i].bold);
                    if (every && i % every == 0)
                        log.commit();
                }
                QCOMPARE(describe(*TrafficLog()), describe(expected));
                // A time on every block that holds a line.
                for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next())
                    if (!b.text().isEmpty())
                        QVERIFY(TTrafficLog::lineTime(b) >= 0);
            }
        }
    }

    // The lines of one pass of the event loop reach the document in one edit.
    void onePassOneEdit()
    {
        TrafficLog()->documentLayout(); // without a layout a document reports no changes
        QSignalSpy changes(TrafficLog(), &QTextDocument::contentsChange);
        for (int i = 0; i < 50; ++i)
            TraceToTerminal(QStringLiteral("reply %1").arg(i), i % 10 == 0, i % 10 == 0);
        QCOMPARE(changes.count(), 0);
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(TrafficLog()->lastBlock().text(), QStringLiteral("reply 49"));
    }

    // Far past the bound, in passes of several sizes: the document keeps the
    // newest lines, between 99 % and all of the bound, exactly as they were.
    void scrollBackBound_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("perPass");
        QTest::newRow("100, a line a pass") << 100 << 1;
        QTest::newRow("100, 7 a pass") << 100 << 7;
        QTest::newRow("1000, 250 a pass") << 1000 << 250;
        QTest::newRow("1, 3 a pass") << 1 << 3;
    }
    void scrollBackBound()
    {
        QFETCH(int, bound);
        QFETCH(int, perPass);
        log.setMaximumLines(bound);
        QTextDocument expected;
        const QStringList kinds{"s", "r", "r", "r", "s", "s", "r"};
        for (int i = 0; i < 3 * bound + 50; ++i) {
            const Entry e = parse({kinds[i % kinds.size()] + QStringLiteral(":line %1").arg(i)})[0];
            appendOneByOne(expected, e);
            TraceToTerminal(e.text, e.newParagraph, e.bold);
            if (i % perPass == perPass - 1) {
                log.commit();
                const int count = TrafficLog()->blockCount();
                QVERIFY2(count <= bound &&
                             count >= std::min(expected.blockCount(), bound - bound / 100),
                         qPrintable(QString::number(count)));
            }
        }
        const QStringList all = describe(expected);
        const QStringList kept = describe(*TrafficLog());
        QCOMPARE(kept, all.mid(all.size() - kept.size()));
        // The first line left keeps its own time, not that of the one removed.
        for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next())
            QCOMPARE(TTrafficLog::lineTime(b) >= 0, !b.text().isEmpty());
    }

    // ------------------------------------------------------------ session log file

    // Every line of a conversation with the emulated base, in order, with its
    // local time and direction; lines logged before the end still reach the
    // file when the writer goes.
    void sessionLogFile()
    {
        AppFixture app;
        app.start(true);
        app.openPort();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.log"));
        const QDateTime before = QDateTime::currentDateTime();
        {
            TSessionLog session;
            QVERIFY(session.StartFile(log, path));
            QCOMPARE(SendCommand(QStringLiteral("GETVER"), ckVersion, 1000, true), crDone);
            QCOMPARE(SendCommand(QStringLiteral("GETADT"), ckAddressTable, 1000, true), crDone);
            TraceToTerminal(QStringLiteral("ctl \x01 \\ \r\n\tend \u0098"), false, false);
        }
        const QDateTime after = QDateTime::currentDateTime();
        app.stop();

        const QStringList lines = fileLines(path);
        QStringList expected{"передано GETVER", "принято  Zarit-540-03 v2.1", "передано GETADT"};
        const QStringList logged = TrafficLogLinesWithoutBlanks();
        // GETVER, banner, GETADT, the base's row, its end, and the control
        // characters' line, which the CR LF breaks in two in the document.
        QCOMPARE(logged.size(), 7);
        expected << QStringLiteral("принято  ") + logged[3] << "принято  END_GETADT"
                 << "принято  ctl \\x01 \\\\ \\r\\n\\tend \\x98";
        QCOMPARE(lines.size(), expected.size());
        static const QRegularExpression stamp(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
        QDateTime last = before.addMSecs(-before.time().msec() - 1);
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = stamp.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(m.captured(2), expected[i]);
            const QDateTime t =
                QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            QVERIFY2(t >= last && t <= after, qPrintable(lines[i]));
            last = t;
        }
    }

    // A file that cannot be made or written: one warning, and the traffic
    // log goes on as before.
    void sessionLogCannotWrite_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << "/dev/full"
                                   << "на диске нет места";
        QTest::newRow("folder under a file") << "file/logs"
                                             << "папку не удаётся создать";
    }
    void sessionLogCannotWrite()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TSessionLog session;
        QSignalSpy failed(&session, &TSessionLog::failed);
        if (target.startsWith(QLatin1Char('/')))
            QVERIFY(session.StartFile(log, target));
        else
            QVERIFY(!session.Start(log, dir.filePath(target)));
        for (int pass = 0; pass < 5; ++pass) {
            for (int i = 0; i < 100; ++i)
                TraceToTerminal(QStringLiteral("line %1").arg(i), false, false);
            log.commit();
            session.Flush();
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(failed.count(), 1);
        QTest::qWait(50);
        QCOMPARE(failed.count(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(TrafficLog()->blockCount(), 500);
    }

    // A disk that takes lines slower than they come (a pipe nobody reads):
    // the traffic goes on, the lines waiting stay bounded, and the file says
    // how many it misses.
    void sessionLogSlowDisk()
    {
        QTemporaryDir dir;
        const QByteArray fifo = dir.filePath(QStringLiteral("pipe")).toLocal8Bit();
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        const int rd = open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(rd >= 0);
        auto session = std::make_unique<TSessionLog>();
        QVERIFY(session->StartFile(log, QString::fromLocal8Bit(fifo)));
        const int total = int(TSessionLog::kMaxBacklog) + 50000;
        for (int i = 0; i < total; ++i) {
            TraceToTerminal(QStringLiteral("line %1").arg(i), false, false);
            if (i % 1000 == 999)
                log.commit();
        }
        // Now the disk catches up: everything queued is written, and the next
        // line comes after the count of those left out.
        QByteArray got;
        std::thread reader([&] {
            fcntl(rd, F_SETFL, 0);
            char buf[65536];
            for (ssize_t n; (n = read(rd, buf, sizeof buf)) > 0;)
                got.append(buf, n);
        });
        session->Flush();
        TraceToTerminal(QStringLiteral("last"), false, false);
        log.commit();
        session.reset(); // writes the rest and closes the file: the reader sees its end
        reader.join();
        close(rd);
        QList<QByteArray> lines = got.split('\n');
        lines.removeLast();
        qint64 skipped = 0;
        int written = 0, expect = 0;
        static const QRegularExpression gap(QStringLiteral(" пропущено (\\d+) строк"));
        for (const QByteArray& l : lines) {
            const QString line = QString::fromUtf8(l);
            if (const QRegularExpressionMatch m = gap.match(line); m.hasMatch()) {
                skipped += m.captured(1).toLongLong();
                expect += int(m.captured(1).toLongLong());
                continue;
            }
            if (line.endsWith(QLatin1String(" last")))
                break;
            // In order, none twice: each line is the next one or after a gap.
            QVERIFY2(line.endsWith(QStringLiteral(" line %1").arg(expect)), qPrintable(line));
            ++written;
            ++expect;
        }
        QVERIFY(skipped > 0);
        QCOMPARE(written + skipped, qint64(total));
    }

    // One run's file stops at its bound, whatever the lines' length: whole
    // lines up to it, then a line that says so, and one warning.
    void sessionLogFileBound_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("short lines") << 100 << 1000 << qint64(20 * 1024);
        QTest::newRow("64 KB lines") << 65536 << 20 << qint64(200 * 1024);
    }
    void sessionLogFileBound()
    {
        QFETCH(int, length);
        QFETCH(int, count);
        QFETCH(qint64, bound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.log"));
        TSessionLog session;
        session.SetMaximumFileBytes(bound);
        QSignalSpy failed(&session, &TSessionLog::failed);
        QVERIFY(session.StartFile(log, path));
        for (int i = 0; i < count; ++i) {
            const QString n = QStringLiteral("line %1 ").arg(i);
            TraceToTerminal(n + QString(length - n.size(), QLatin1Char('x')), false, false);
            if (i % 10 == 9)
                log.commit();
        }
        log.commit();
        session.Flush();
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY2(failed.first().first().toString().contains(
                     QStringLiteral("файл журнала достиг %1 КБ").arg(bound / 1024)),
                 qPrintable(failed.first().first().toString()));
        QVERIFY(QFileInfo(path).size() <= bound);
        const QStringList lines = fileLines(path);
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.last().contains(
                     QStringLiteral(" журнал остановлен: файл достиг %1 КБ").arg(bound / 1024)),
                 qPrintable(lines.last()));
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY(lines[i].contains(QStringLiteral(" принято  line %1 x").arg(i)));
        // Lines logged later reach the log's document still.
        TraceToTerminal(QStringLiteral("after"), false, false);
        log.commit();
        session.Flush();
        QCOMPARE(fileLines(path), lines);
        QCOMPARE(TrafficLog()->lastBlock().text(), QStringLiteral("after"));
    }

    // Text from the device on one line, never driving a reader: each control
    // character, C1 included, as \xhh; the session log's form reads back.
    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("reversible");
        QTest::newRow("plain, Cyrillic, no-break space")
            << QStringLiteral("Зарит-540 \u00a0ok") << QStringLiteral("Зарит-540 \u00a0ok")
            << QStringLiteral("Зарит-540 \u00a0ok");
        QTest::newRow("C0 and DEL") << QStringLiteral("a\x1b[2J\x07\x7f") << "a\\x1b[2J\\x07\\x7f"
                                    << "a\\x1b[2J\\x07\\x7f";
        QTest::newRow("C1 (cp1251 byte 0x98)")
            << QStringLiteral("\u0080x\u0098\u009f") << "\\x80x\\x98\\x9f"
            << "\\x80x\\x98\\x9f";
        QTest::newRow("line ends, tab, backslash")
            << QStringLiteral("a\r\n\tb\\") << "a\\x0d\\x0a\\x09b\\"
            << "a\\r\\n\\tb\\\\";
    }
    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, reversible);
        QCOMPARE(PrintableText(text), shown);
        QCOMPARE(PrintableText(text, TPrintable::Reversible), reversible);
    }

    // A name of the run's file taken already, by a file or by a link planted
    // there (dangling or not): the next name is made, and nothing is written
    // through the link.
    void sessionLogPassesPlantedNames_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("link to a file") << "link";
        QTest::newRow("a file") << "file";
    }
    void sessionLogPassesPlantedNames()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        const QString outside = dir.filePath(QStringLiteral("outside"));
        const QString first = QDir(folder).filePath(QStringLiteral("2026-12-22_09-45-21.log"));
        if (planted == "file" || planted == "link") {
            QFile f(planted == "file" ? first : outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine\n");
        }
        if (planted != "file")
            QVERIFY(QFile::link(outside, first));
        TSessionLog session;
        QVERIFY(session.Start(log, folder, QDateTime(QDate(2026, 12, 22), QTime(9, 45, 21))));
        QCOMPARE(session.FilePath(), QDir(folder).filePath("2026-12-22_09-45-21_2.log"));
        TraceToTerminal(QStringLiteral("line"), false, false);
        log.commit();
        session.Flush();
        QCOMPARE(fileLines(session.FilePath()).size(), 1);
        QCOMPARE(QFileInfo::exists(outside), planted == "link");
        if (planted != "dangling")
            QCOMPARE(fileLines(planted == "file" ? first : outside), QStringList{"mine"});
    }

    // The folder removed while the program runs: the file is made anew and
    // says so, and the lines go on into it; a folder that cannot be made
    // again is reported once.
    void sessionLogFolderRemoved_data()
    {
        QTest::addColumn<bool>("blocked"); // a file where the folder was
        QTest::newRow("made anew") << false;
        QTest::newRow("cannot be made") << true;
    }
    void sessionLogFolderRemoved()
    {
        QFETCH(bool, blocked);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        TSessionLog session;
        QSignalSpy failed(&session, &TSessionLog::failed);
        QVERIFY(session.Start(log, folder));
        const QString path = session.FilePath();
        TraceToTerminal(QStringLiteral("before"), false, false);
        log.commit();
        session.Flush();
        QVERIFY(QDir(folder).removeRecursively());
        if (blocked) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QVERIFY2(failed.first().first().toString().contains(
                         QStringLiteral("файл журнала удалён во время работы")),
                     qPrintable(failed.first().first().toString()));
            TraceToTerminal(QStringLiteral("after"), false, false);
            log.commit();
            session.Flush();
            QTest::qWait(50);
            QCOMPARE(failed.count(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
        TraceToTerminal(QStringLiteral("after"), false, false);
        log.commit();
        session.Flush();
        const QStringList lines = fileLines(path);
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.first().contains(QStringLiteral(" журнал продолжен: прежний файл удалён")),
                 qPrintable(lines.first()));
        QVERIFY(lines.last().endsWith(QStringLiteral(" принято  after")));
        QCOMPARE(session.FilePath(), path);
        QCOMPARE(failed.count(), 0);
    }

    // One file per run named by its start time; beyond 20 runs or 200 MB the
    // oldest go, never the new one.
    void sessionLogFilesKept_data()
    {
        QTest::addColumn<int>("oldRuns");
        QTest::addColumn<qint64>("bigBytes"); // the size of the oldest-but-one
        QTest::addColumn<int>("kept");        // the new one included
        QTest::newRow("under both bounds") << 5 << qint64(0) << 6;
        QTest::newRow("25 runs") << 25 << qint64(0) << 20;
        QTest::newRow("over 200 MB") << 5 << qint64(210) * 1024 * 1024 << 2;
        QTest::newRow("just under 200 MB") << 5 << qint64(199) * 1024 * 1024 << 6;
    }
    void sessionLogFilesKept()
    {
        QFETCH(int, oldRuns);
        QFETCH(qint64, bigBytes);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
        QStringList old;
        for (int i = 0; i < oldRuns; ++i) {
            old << start.addDays(i).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + ".log";
            QFile f(QDir(folder).filePath(old.last()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x\n");
            if (i == oldRuns - 2 && bigBytes)
                QVERIFY(f.resize(bigBytes)); // sparse: no disk space taken
        }
        QFile other(QDir(folder).filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        TSessionLog session;
        const QDateTime now(QDate(2026, 12, 22), QTime(9, 45, 21));
        QVERIFY(session.Start(log, folder, now));
        QCOMPARE(session.FilePath(), QDir(folder).filePath("2026-12-22_09-45-21.log"));
        QStringList left = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files);
        QCOMPARE(left.size(), kept);
        QVERIFY(left.contains(QFileInfo(session.FilePath()).fileName()));
        // The newest of the old ones stay.
        for (const QString& name : left)
            QVERIFY(name == QFileInfo(session.FilePath()).fileName() ||
                    old.indexOf(name) >= oldRuns - (kept - 1));
        QVERIFY(other.exists());

        // A second run in the same second gets a file of its own.
        TSessionLog again;
        QVERIFY(again.Start(log, folder, now));
        QCOMPARE(again.FilePath(), QDir(folder).filePath("2026-12-22_09-45-21_2.log"));
    }

private:
    static QStringList TrafficLogLinesWithoutBlanks()
    {
        QStringList out;
        for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text();
        return out;
    }
};

RFLINK_TEST_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
