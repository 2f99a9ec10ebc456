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
Run runProgram(const QStringList& args, bool display = false,
               const QString& program = QStringLiteral(RFLINK_PROGRAM_PATH))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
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

#ifdef RFLINK_EMULATOR_PATH
    // The emulator that comes with it says the same version.
    void emulatorVersion()
    {
        const Run r =
            runProgram({QStringLiteral("--version")}, false, QStringLiteral(RFLINK_EMULATOR_PATH));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("rflink-emulator %1\n")
                            .arg(ShortenVersion(QStringLiteral(RFLINK_VERSION_TEXT))));
    }
#endif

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

    // A wrong option is reported in Russian and ends the program with 1,
    // with a display or without one; a Qt option is not a wrong one.
    void wrongOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("display");
        const QList<QPair<QStringList, QString>> cases{
            {{QStringLiteral("--bogus")}, QStringLiteral("Неизвестный параметр «bogus»")},
            {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--bogus")},
             QStringLiteral("Неизвестный параметр «bogus»")},
            {{QStringLiteral("--port")}, QStringLiteral("Отсутствует значение после «--port»")},
        };
        for (bool display : {false, true})
            for (const auto& c : cases)
                QTest::addRow("%s%s", qPrintable(c.first.join(' ')),
                              display ? " (display)" : " (no display)")
                    << c.first << c.second << display;
    }
    void wrongOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(bool, display);
        const Run r = runProgram(args, display);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
    }
};

RFLINK_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
