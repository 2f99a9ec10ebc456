// The program's own options, run as the engineer runs it: a separate
// process, here without any display.
#include "TestMain.h"

#include "uVersionDefs.h"
#include "windows/uAbout.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// The program with no display to reach: no X11 or Wayland server, no
// platform chosen, so a widgets application would give up.
Run runProgram(const QStringList& args, bool display = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(RFLINK_PROGRAM_PATH), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void versionWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("long") << QStringList{QStringLiteral("--version")};
        QTest::newRow("short") << QStringList{QStringLiteral("-v")};
        // Qt's own options are taken out only by the widgets application.
        QTest::newRow("beside a Qt option") << QStringList{
            QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")};
        QTest::newRow("beside the program's options")
            << QStringList{QStringLiteral("--demo"), QStringLiteral("--version")};
    }
    void versionWithoutDisplay()
    {
        QFETCH(QStringList, args);
        const Run r = runProgram(args);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        // What the About box shows for that executable, from the same block,
        // and the project's version.
        const QString version =
            ShortenVersion(ReadFileVersion(QStringLiteral(RFLINK_PROGRAM_PATH)));
        QCOMPARE(version, ShortenVersion(QStringLiteral(RFLINK_VERSION_TEXT)));
        QCOMPARE(r.out, QStringLiteral("RFLinkSetup %1\n").arg(version));
    }

    void helpWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("long") << QStringList{QStringLiteral("--help")};
        QTest::newRow("short") << QStringList{QStringLiteral("-h")};
        QTest::newRow("beside a Qt option") << QStringList{
            QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help")};
        QTest::newRow("beside the program's options") << QStringList{
            QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("--help")};
    }
    void helpWithoutDisplay()
    {
        QFETCH(QStringList, args);
        const Run r = runProgram(args);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        for (const char* option : {"--demo", "--port <путь>", "--version", "--help"})
            QVERIFY2(r.out.contains(QString::fromUtf8(option)), qPrintable(r.out));
        // Russian like every other text the user reads, Qt's own lines too.
        for (const char* text : {"Использование:", "Параметры:", "Вывод справки",
                                 "Работать с эмулятором", "Добавить путь"})
            QVERIFY2(r.out.contains(QString::fromUtf8(text)), qPrintable(r.out));
    }

    // Everything else is read once the widgets application has taken Qt's
    // options out: a wrong option is still reported, a Qt option is not one.
    void otherOptionsWithDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--bogus")} << 1 << "Неизвестный параметр «bogus»";
        QTest::newRow("Qt option and unknown option")
            << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"),
                           QStringLiteral("--bogus")}
            << 1 << "Неизвестный параметр «bogus»";
        QTest::newRow("missing value")
            << QStringList{QStringLiteral("--port")} << 1 << "Отсутствует значение после «--port»";
    }
    void otherOptionsWithDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        const Run r = runProgram(args, true);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
    }
};

RFLINK_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
