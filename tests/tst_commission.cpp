// rflink commission, run as an engineer runs it on a bench: the built rflink
// against several emulated bases at once, the reports it writes read back
// (the PDF through pdftotext), its summaries and exit codes.
#include "TestMain.h"
#include "emulator/PtyEmulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the rflink program as a child process against emulated bases and checks the exit code,
// the JSON it prints, the report it writes and the state left in the emulator. A test configures a
// base, starts it, passes its slave path as a port and hands the arguments to rflink(), which
// blocks until the child ends and fills a Run. The remaining helpers turn reports and step lists
// into text that can be compared. The cases cover a full run on four ports, a step that fails
// midway, subscriber findings and refused usage.
struct Run {
    // Stays -1 for a run that crashed or was killed, which no test here expects.
    int code = -1;
    QList<QJsonObject> documents;
    QString out;
    QString err;
};

// Blocks up to 180 s for the child to finish. The wait runs no event loop in this thread, so
// nothing that depends on one is served meanwhile.
Run rflink(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(RFLINK_CLI), args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
    }
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1 instead of
    // being read as a real code.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    r.out = QString::fromUtf8(out);
    r.err = QString::fromUtf8(p.readAllStandardError());
    // One JSON document per line. A line that is not JSON still adds an empty object, so a stray
    // print shows up in the document count.
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            r.documents << QJsonDocument::fromJson(line).object();
    return r;
}

// The final "-" sends the text to standard output. If pdftotext cannot start or takes over 30 s
// the result is empty, and the caller's search for facts then fails.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Drops whitespace entirely instead of collapsing it, so a phrase wrapped across lines still
// matches. Both the text and the phrase looked for have to go through it.
QString squeezed(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

// An unreadable file gives an empty string, so a missing report fails the caller's contains()
// check.
QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The name the report pattern gives a port: its path below /dev, '/' as '-'.
QString portTag(const QString& path) { return path.mid(5).replace(QLatin1Char('/'), u'-'); }

// Builds entries such as "open=done" in the order of the document's array, so comparing the list
// checks the order of the steps as well as their states.
QStringList stepStates(const QJsonObject& d)
{
    QStringList states;
    for (const QJsonValue& s : d.value(QStringLiteral("steps")).toArray())
        states << s.toObject().value(QStringLiteral("step")).toString() + QLatin1Char('=') +
                      s.toObject().value(QStringLiteral("state")).toString();
    return states;
}

} // namespace

class TestCommission : public QObject {
    Q_OBJECT

    std::unique_ptr<emu::PtyEmulator> makeBase(const emu::LineMode& mode)
    {
        // Returned unstarted: tests add subscribers, mapping or scripted replies first, then call
        // start(), and read slavePath() after that.
        auto base = std::make_unique<emu::PtyEmulator>();
        base->setPacing(false);
        base->setSearchTimeMs(200);
        base->setMode(mode);
        return base;
    }

private slots:
    // A bench of four bases at once, each at another line mode and none with
    // a network yet: one command finds, sets up, searches, polls and reports
    // each, one summary and one PDF per port.
    void fourBasesAtOnce()
    {
        // The third base already has the mode the template sets, 19200,8,N,1, yet the same
        // "set-mode=done" and confirmed write are expected of it.
        const QList<emu::LineMode> modes{{4800, 7, emu::Parity::Even, 2},
                                         {9600, 8, emu::Parity::None, 1},
                                         {19200, 8, emu::Parity::None, 1},
                                         {38400, 8, emu::Parity::None, 1}};
        // Owns the emulators until the test returns. Growing the vector moves pointers only, so
        // the emulators themselves stay where they are.
        std::vector<std::unique_ptr<emu::PtyEmulator>> bases;
        QStringList args{QStringLiteral("commission"), QStringLiteral("--json"),
                         QStringLiteral("--search"),   QStringLiteral("--template"),
                         QStringLiteral("Зарит"),      QStringLiteral("--rounds"),
                         QStringLiteral("2")};
        for (const emu::LineMode& m : modes) {
            bases.push_back(makeBase(m));
            QVERIFY(bases.back()->start());
            args << QStringLiteral("--port") << bases.back()->slavePath();
        }
        // The directory and the reports in it are deleted when the test returns, so they are read
        // back before then.
        QTemporaryDir dir;
        // Typed by the engineer: plain text in the report, never markup.
        const QString remarks = QStringLiteral("Стенд №3 <b>не жирный</b> & «кавычки»");
        args << QStringLiteral("--report") << dir.filePath(QStringLiteral("report-{port}.pdf"))
             << QStringLiteral("--remarks") << remarks;

        const Run r = rflink(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.documents.size(), 4);
        for (size_t i = 0; i < bases.size(); ++i) {
            const emu::PtyEmulator& base = *bases[i];
            const QString port = base.slavePath();
            // Documents are matched by port, not by position, as the runs go on at once. A port
            // without a document leaves this empty and fails the next check. With four documents
            // in all, finding each of the four ports means exactly one apiece.
            QJsonObject d;
            for (const QJsonObject& doc : r.documents)
                if (doc.value(QStringLiteral("port")).toString() == port)
                    d = doc;
            QCOMPARE(d.value(QStringLiteral("kind")).toString(), QStringLiteral("result"));
            QCOMPARE(d.value(QStringLiteral("banner")).toString(),
                     QStringLiteral("Zarit-540-03 v2.1"));
            // The first base is at the port's defaults; the others are swept for.
            QCOMPARE(d.value(QStringLiteral("foundBy")).toString(),
                     i == 0 ? QStringLiteral("at-once") : QStringLiteral("auto-search"));
            const QJsonObject written = d.value(QStringLiteral("written")).toObject();
            QCOMPARE(written.value(QStringLiteral("check")).toString(),
                     QStringLiteral("confirmed"));
            QCOMPARE(written.value(QStringLiteral("mode"))
                         .toObject()
                         .value(QStringLiteral("text"))
                         .toString(),
                     QStringLiteral("19200,8,N,1"));
            // Asks the emulator itself, so the change of mode is not taken on the program's word.
            QCOMPARE(base.mode().baud, 19200);
            QCOMPARE(d.value(QStringLiteral("mapped")).toBool(), true);
            QCOMPARE(d.value(QStringLiteral("devices")).toArray().size(), 5);
            const QJsonArray signal = d.value(QStringLiteral("signal")).toArray();
            QCOMPARE(signal.size(), 4);
            // Two requests per entry come from "--rounds 2".
            for (const QJsonValue& s : signal)
                QCOMPARE(s.toObject().value(QStringLiteral("asked")).toInt(), 2);
            QCOMPARE(d.value(QStringLiteral("findings")).toArray(), QJsonArray());
            QCOMPARE(d.value(QStringLiteral("remarks")).toString(), remarks);
            // The key has to be present with a null value; a missing key would read as undefined,
            // for which isNull() is false.
            QVERIFY(d.value(QStringLiteral("stoppedAt")).isNull());
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(stepStates(d),
                     (QStringList{"open=done", "identify=done", "set-mode=done", "network=done",
                                  "link-test=done", "poll=done", "report=done"}));

            // For /dev/pts/3 the tag is "pts-3" and the file report-pts-3.pdf.
            const QString report = dir.filePath(QStringLiteral("report-%1.pdf").arg(portTag(port)));
            QCOMPARE(d.value(QStringLiteral("report")).toString(), report);
            // Read back without the layout's blanks and line breaks.
            const QString text = squeezed(pdfText(report));
            // The remarks are looked for with their <b> tags: had they been taken as markup, the
            // tags would be gone from the extracted text.
            for (const QString& fact :
                 {QStringLiteral("Отчёт о вводе в эксплуатацию"), port,
                  QStringLiteral("Zarit-540-03 v2.1"), QStringLiteral("19200 бод"),
                  QStringLiteral("Протокол \"Зарит\""),
                  QStringLiteral("подтверждён: устройство ответило на PING"),
                  QStringLiteral("00:1A:2B:3C:4D:04 Абонент OK"),
                  QStringLiteral("00:1A:2B:3C:4D:04 -31 -31,0 -31 2 / 2 0,0"), remarks})
                QVERIFY2(text.contains(squeezed(fact)),
                         qPrintable(fact + QStringLiteral("\n") + text));
        }
    }

    // A step that fails ends the run with its code, and the report still
    // says what was done and where it stopped.
    void failingStepStillReports()
    {
        auto base = makeBase({4800, 7, emu::Parity::Even, 2});
        // With a network already present the network step succeeds without --search, so the run
        // gets as far as the link test.
        base->setMapped(true);
        // An empty scripted reply leaves GETMAP unanswered, which the program reports as a
        // timeout.
        base->setScriptedReply("GETMAP", QByteArray());
        QVERIFY(base->start());
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("r.html"));
        const Run r =
            rflink({QStringLiteral("commission"), QStringLiteral("-j"), QStringLiteral("-p"),
                    base->slavePath(), QStringLiteral("--report"), report});
        QCOMPARE(r.code, 4);
        // Guards first() below, which must not be called on an empty list; a failed QCOMPARE
        // leaves the test.
        QCOMPARE(r.documents.size(), 1);
        const QJsonObject d = r.documents.first();
        QCOMPARE(d.value(QStringLiteral("kind")).toString(), QStringLiteral("error"));
        QCOMPARE(d.value(QStringLiteral("code")).toString(), QStringLiteral("timeout"));
        QCOMPARE(d.value(QStringLiteral("command")).toString(), QStringLiteral("GETMAP"));
        QCOMPARE(d.value(QStringLiteral("stoppedAt")).toString(), QStringLiteral("link-test"));
        // "skipped" is a step nobody asked for, here for want of --mode or --template; "not-run"
        // is one the failure prevented.
        QCOMPARE(stepStates(d),
                 (QStringList{"open=done", "identify=done", "set-mode=skipped", "network=done",
                              "link-test=failed", "poll=not-run", "report=done"}));
        const QString html = fileText(report);
        QVERIFY(html.contains(QStringLiteral("Zarit-540-03 v2.1")));
        QVERIFY2(html.contains(QStringLiteral("остановлен на шаге «тест соединений»")),
                 qPrintable(html));
    }

    // A subscriber without link or below a level is a finding; an error only
    // when the engineer asked for it.
    void findings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("found"); // "number:finding"
        QTest::newRow("stated") << QStringList{} << 0 << QStringList{"02:no-link"};
        QTest::newRow("link required")
            << QStringList{"--require-link"} << 5 << QStringList{"02:no-link"};
        // With -30 as the limit, number 1 at -20 passes and number 3 at -45 falls below. Number 2
        // also has -20 but no link, and so counts as below the level too. Without a limit, -45 is
        // no finding.
        QTest::newRow("level required")
            << QStringList{"--min-level", "-30"} << 5
            << QStringList{"02:no-link", "02:below-level", "03:below-level"};
    }
    void findings()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, found);
        auto base = makeBase({4800, 7, emu::Parity::Even, 2});
        base->setSubscribers({{1, "00:1A:2B:3C:4D:01", emu::Subscriber::Ok, true, -20},
                              {2, "00:1A:2B:3C:4D:02", emu::Subscriber::NotVisible, true, -20},
                              {3, "00:1A:2B:3C:4D:03", emu::Subscriber::Ok, true, -45}});
        QVERIFY(base->start());
        const Run r = rflink(QStringList{QStringLiteral("commission"), QStringLiteral("-j"),
                                         QStringLiteral("-p"), base->slavePath()} +
                             args);
        QCOMPARE(r.code, code);
        // value(0) gives an empty object when nothing was printed, so the test fails on a
        // comparison and does not abort.
        const QJsonObject d = r.documents.value(0);
        QStringList got;
        for (const QJsonValue& f : d.value(QStringLiteral("findings")).toArray())
            got << f.toObject().value(QStringLiteral("number")).toString() + QLatin1Char(':') +
                       f.toObject().value(QStringLiteral("finding")).toString();
        // Order matters here: both findings of number 2 come before that of number 3.
        QCOMPARE(got, found);
        // An unmet requirement turns the document into an error with exit code 5, yet the findings
        // are still listed in it.
        QCOMPARE(d.value(QStringLiteral("kind")).toString(),
                 code ? QStringLiteral("error") : QStringLiteral("result"));
        if (code)
            QCOMPARE(d.value(QStringLiteral("code")).toString(), QStringLiteral("not-met"));
    }

    // Usage that cannot be right is refused before any base hears a word.
    void badUsage_data()
    {
        // "named" is text that standard error has to contain, so the message points at the option
        // at fault.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        // Together with the base's own port this makes two ports, and a report name without {port}
        // would serve both.
        QTest::newRow("one report for two ports")
            << QStringList{"--port", "/dev/null", "--report", "r.pdf"} << "{port}";
        QTest::newRow("mode and template")
            << QStringList{"--mode", "19200,8,N,1", "--template", "Зарит"} << "--template";
        QTest::newRow("a mode the base lacks") << QStringList{"--mode", "19200,8,M,1"} << "--mode";
        QTest::newRow("rounds and time") << QStringList{"--rounds", "2", "--for", "1m"} << "--for";
        QTest::newRow("time") << QStringList{"--for", "soon"} << "--for";
        QTest::newRow("network") << QStringList{"--network", "new"} << "--network";
        QTest::newRow("remarks file")
            << QStringList{"--remarks-file", "/nonexistent/remarks"} << "--remarks-file";
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        auto base = makeBase({4800, 7, emu::Parity::Even, 2});
        // Started although nothing should reach it: the log of a base that never ran would be
        // empty whatever the program did.
        QVERIFY(base->start());
        // The row's arguments follow a command that names a working port, so the refusal comes
        // from the row alone.
        const Run r = rflink(
            QStringList{QStringLiteral("commission"), QStringLiteral("--port"), base->slavePath()} +
            args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(named), qPrintable(r.err));
        QVERIFY(base->commandLog().isEmpty());
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a .cpp file
// needs its generated code in the same translation unit.
RFLINK_TEST_MAIN(TestCommission)
#include "tst_commission.moc"
