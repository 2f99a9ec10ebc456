// What a program that ended leaves on a line: lock files of processes that
// are gone, the exclusive flag, and the wizard ended by a signal.
#include "PtyPair.h"
#include "TestMain.h"

#include "platform/CPort.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The pid of a process that has ended.
qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("true"));
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished();
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH ? pid : 0;
}

// Whether the line is in exclusive mode: a user other than root is refused
// by it, root is let through and asks.
bool exclusive(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int on = 0;
    ::ioctl(fd, TIOCGEXCL, &on);
    ::close(fd);
    return on != 0;
}

QString openMessage(TComPort& port)
{
    try {
        port.Open();
    } catch (const EComPort& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class TestPortLock : public QObject {
    Q_OBJECT

private slots:
    // Lock files go by the device's basename (LCK..39 for /dev/pts/39, as
    // minicom writes it) and by its path below /dev (LCK..pts_39, as
    // QSerialPort does). A live owner holds the line in either form and
    // its file stays; a file whose owner is gone does not hold it.
    void lockFiles_data()
    {
        QTest::addColumn<bool>("qtForm");
        QTest::addColumn<bool>("ownerAlive");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("killed program, path form")
            << true << false << QByteArray("%1\nRFLinkSetup\n");
        QTest::newRow("killed terminal, path form") << true << false << QByteArray("%1\n");
        QTest::newRow("killed terminal, basename form") << false << false << QByteArray("%1\n");
        QTest::newRow("live terminal, path form")
            << true << true << QByteArray("%1 minicom root\n");
    }
    void lockFiles()
    {
        QFETCH(bool, qtForm);
        QFETCH(bool, ownerAlive);
        QFETCH(QByteArray, format);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        const QString device = pty.slavePath();
        const QString name = qtForm ? device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'))
                                    : QFileInfo(device).fileName();
        // The init process is always running.
        const qint64 owner = ownerAlive ? 1 : deadPid();
        QVERIFY(owner > 0);
        QFile lock(QStringLiteral("/run/lock/LCK..") + name);
        if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            QSKIP("cannot write a lock file in /run/lock");
        const QByteArray content = QString::fromLatin1(format).arg(owner, 10).toLatin1();
        lock.write(content);
        lock.close();
        // Older than QSerialPort's 30 s, after which it takes a file it
        // cannot read for its own, stale.
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
        lock.close();

        TComPort port;
        port.Port = device;
        const QString message = openMessage(port);
        const bool opened = port.Connected();
        QByteArray after;
        if (lock.open(QIODevice::ReadOnly)) {
            after = lock.readAll();
            lock.close();
        }
        port.Close();
        lock.remove();
        if (ownerAlive) {
            QCOMPARE(message, QStringLiteral("Не могу открыть COM порт (win error code: 16)\r\n") +
                                  OpenFailureHint(device, EBUSY));
            QCOMPARE(after, content);
        } else {
            QCOMPARE(message, QString());
            QVERIFY(opened);
        }
    }

    // Exclusive mode belongs to the line, not to a descriptor: left set, it
    // would refuse everyone for as long as another program keeps the line
    // open (here the test's own slave descriptor).
    void exclusiveModeEndsWithThePort_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("closed") << "close";
        QTest::newRow("closed after a failure") << "failure";
        QTest::newRow("destroyed open") << "destroy";
    }
    void exclusiveModeEndsWithThePort()
    {
        QFETCH(QString, end);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        {
            TComPort first;
            first.Port = pty.slavePath();
            first.Open();
            QVERIFY(exclusive(pty.slavePath()));
            if (end == "close")
                first.Close();
            else if (end == "failure")
                first.CloseAfterFailure();
        }
        QVERIFY(!exclusive(pty.slavePath()));
        TComPort second;
        second.Port = pty.slavePath();
        QCOMPARE(openMessage(second), QString());
        QVERIFY(second.Connected());
    }

    // A signal ends the wizard as "Выход" does: it stores its settings and
    // exits normally. Run as the engineer runs it, in a process of its own.
    void signalEndsTheWizardCleanly_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalEndsTheWizardCleanly()
    {
        QFETCH(int, signo);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        QTemporaryDir config;
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess wizard;
        wizard.setProcessEnvironment(env);
        wizard.start(QStringLiteral(RFLINK_PROGRAM_PATH),
                     {QStringLiteral("--port"), pty.slavePath()});
        QVERIFY(wizard.waitForStarted());
        // The session log is started once the window is up, after the
        // handlers are in place.
        auto sessionLogExists = [&] {
            QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
            return it.hasNext();
        };
        QVERIFY(QTest::qWaitFor(sessionLogExists, 60000));
        QCOMPARE(::kill(pid_t(wizard.processId()), signo), 0);
        QVERIFY(wizard.waitForFinished(60000));
        QCOMPARE(wizard.exitStatus(), QProcess::NormalExit);
        QCOMPARE(wizard.exitCode(), 0);
        QFile store(config.filePath(QStringLiteral("RFLinkSetup/registry.reg")));
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray stored = store.readAll();
        QVERIFY(stored.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Zarit\\RFLinkSetup\\ComPort]"));
        QVERIFY(stored.contains("\"Port\"=\"" + QFile::encodeName(pty.slavePath()) + "\""));
    }
};

RFLINK_TEST_MAIN(TestPortLock)
#include "tst_portlock.moc"
