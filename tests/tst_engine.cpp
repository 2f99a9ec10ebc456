// The send-and-wait engine on a real serial port over a pseudo-terminal,
// with the test playing the device by hand.
#include "BoxWatcher.h"
#include "PtyPair.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uRxLineBuffer.h"
#include "link/uTrafficLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSerialPort>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestEngine : public QObject {
    Q_OBJECT
    std::unique_ptr<PtyPair> pty;

    void openPort()
    {
        Form1->ComPort->Port = pty->slavePath();
        Form1->ComPort->Open();
        QVERIFY(Form1->ComPort->Connected());
    }

private slots:
    void init()
    {
        ResetProgramState();
        TrafficLog()->clear();
        CreateApplicationWindows();
        pty = std::make_unique<PtyPair>();
        QVERIFY(pty->isOpen());
    }
    void cleanup()
    {
        DestroyApplicationWindows();
        pty.reset();
    }

    void portClosed_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("quiet") << true;
        QTest::newRow("not quiet") << false;
    }
    void portClosed()
    {
        QFETCH(bool, quiet);
        BoxWatcher boxes;
        PendingCommand = ckNone;
        QCOMPARE(SendCommand("GETVER", ckVersion, 1000, quiet), crPortClosed);
        QCOMPARE(PendingCommand, ckNone);
        QVERIFY(TrafficLog()->isEmpty());
        QTest::qWait(30);
        QCOMPARE(boxes.texts(), quiet ? QStringList() : QStringList{"COM-порт закрыт"});
        if (!quiet)
            QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
    }

    void busyRefusesWithoutTrace()
    {
        openPort();
        BoxWatcher boxes;
        PendingCommand = ckSignal;
        QCOMPARE(SendCommand("PING", ckRaw, 0, false), crBusy);
        QCOMPARE(PendingCommand, ckSignal);
        QVERIFY(TrafficLog()->isEmpty());
        QVERIFY(pty->readAvailable(100).isEmpty());
        QCOMPARE(boxes.texts(), QStringList{"Выполняется обработка предыдущей команды"});
    }

    // A pending identification never blocks: the new kind replaces it.
    void pendingVersionIsReplaced()
    {
        openPort();
        PendingCommand = ckVersion;
        QTimer::singleShot(50, [] {
            QCOMPARE(PendingCommand, ckPing);
            PendingCommand = ckNone;
        });
        QCOMPARE(SendCommand("PING", ckPing, 1000, true), crDone);
        QCOMPARE(pty->readAvailable(), QByteArray("PING"));
    }

    // Terminal text is traced bold after an empty line, written with
    // nothing appended, and the call returns at once.
    void rawReturnsAtOnce()
    {
        openPort();
        QElapsedTimer t;
        t.start();
        QCOMPARE(SendCommand("SEND HELLO", ckRaw, 0, false), crDone);
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(pty->readAvailable(), QByteArray("SEND HELLO"));
        QCOMPARE(TrafficLogLines(), QStringList({"", "SEND HELLO"}));
        QTextCursor c(TrafficLog()->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock);
        QVERIFY(c.charFormat().fontWeight() == QFont::Bold);
    }

    // The time-out box comes first; a reply arriving while it is open is
    // still taken as a reply to the pending kind; the result stays a time-out.
    void timeoutBoxThenReset()
    {
        openPort();
        BoxWatcher boxes;
        TCommandKind seenInBox = ckNone;
        boxes.plan(
            [&](QWidget* w) {
                seenInBox = PendingCommand;
                BoxWatcher::clickButton(w, "OK");
            },
            50);
        QElapsedTimer t;
        t.start();
        QCOMPARE(SendCommand("GETADT", ckAddressTable, 300, false), crTimedOut);
        QVERIFY(t.elapsed() >= 300);
        QCOMPARE(boxes.texts(), QStringList{"Операция завершена по тайм-ауту"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("warning"));
        QCOMPARE(seenInBox, ckAddressTable);
        QCOMPARE(PendingCommand, ckNone);
    }

    void quietTimeoutShowsNothing()
    {
        openPort();
        BoxWatcher boxes;
        QCOMPARE(SendCommand("GETVER", ckVersion, 200, true), crTimedOut);
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(PendingCommand, ckNone);
    }

    // Unread input and a partial line are gone before the command goes out.
    void buffersClearedBeforeWrite()
    {
        openPort();
        pty->write("stale partial");
        QTest::qWait(50);
        RxLineBuffer.Append("half a li");
        QCOMPARE(SendCommand("X", ckRaw, 0, true), crDone);
        QVERIFY(RxLineBuffer.IsEmpty());
    }

    // A line the port cannot take in time is a write failure: box, kind
    // reset. Through a long write time-out the window goes on working.
    void shortWrite()
    {
        openPort();
        Form1->ComPort->Timeouts.WriteTotalMultiplier = 0;
        Form1->ComPort->Timeouts.WriteTotalConstant = 1500;
        BoxWatcher boxes;
        bool liveWhileWriting = false;
        QTimer::singleShot(400, [&] {
            liveWhileWriting = PendingCommand == ckAddressTable && boxes.boxes.isEmpty();
        });
        const QString huge(1 << 20, QLatin1Char('A')); // far beyond the pty's buffer
        QCOMPARE(SendCommand(huge, ckAddressTable, 1000, false), crWriteFailed);
        QVERIFY(liveWhileWriting);
        QCOMPARE(boxes.texts(), QStringList{"Ошибка записи в COM-порт"});
        QCOMPARE(PendingCommand, ckNone);
        // Traced before the write, and shown cut.
        QCOMPARE(TrafficLogLines().last(),
                 huge.left(TTrafficLog::kMaximumShownLine) + TTrafficLog::cutMark(huge.size()));
    }

    // The device goes away: the failure recovery runs, and the caller sees
    // a failure rather than success.
    void portFailure()
    {
        openPort();
        Form1->ShowPage(3);
        BoxWatcher boxes;
        pty->closeMaster();
        QTest::qWait(50);
        const TCommandResult r = SendCommand("GETVER", ckVersion, 1000, true);
        QCOMPARE(r, crPortClosed);
        QVERIFY(boxes.waitForBoxes(1));
        QVERIFY(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"));
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QCOMPARE(Form1->lVersion->text(), QStringLiteral("COM-порт закрыт"));
        QCOMPARE(Form1->VersionColour(), TForm1::clRed);
    }

    // The device goes away while the reply is awaited: the receiver's
    // recovery resets the kind, yet the command has not completed.
    void portFailureDuringWait()
    {
        openPort();
        BoxWatcher boxes;
        QTimer::singleShot(50, [this] { pty->closeMaster(); });
        QCOMPARE(SendCommand("GETADT", ckAddressTable, 1000, false), crPortClosed);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"));
        QVERIFY(!Form1->ComPort->Connected());
    }

    // A port that cannot be opened raises the component's text with the
    // system's error code, and a second line that names the device.
    void openFailureText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing selected")
            << QString() << ENOENT
            << "COM-порт не выбран: выберите порт в списке или нажмите \"Обновить\".";
        QTest::newRow("no such device")
            << "/dev/nonexistent-tty" << ENOENT
            << "/dev/nonexistent-tty: устройство не найдено. Проверьте кабель и адаптер, затем "
               "нажмите \"Обновить\".";
        QTest::newRow("a folder") << "/tmp" << EISDIR << "/tmp";
        if (::geteuid() != 0) // root may open anything; a file made unreadable below
            QTest::newRow("no access")
                << "unreadable" << EACCES
                << "%1: нет прав доступа. Добавьте пользователя в группу dialout (sudo usermod "
                   "-aG dialout $USER) и войдите в систему заново.";
    }
    void openFailureText()
    {
        QFETCH(QString, path);
        QFETCH(int, code);
        QFETCH(QString, hint);
        QTemporaryDir dir;
        if (code == EACCES) {
            path = dir.filePath("tty");
            hint = hint.arg(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        }
        Form1->ComPort->Port = path;
        try {
            Form1->ComPort->Open();
            QFAIL("open should fail");
        } catch (const EComPort& e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Не могу открыть COM порт (win error code: %1)\r\n").arg(code) +
                         hint);
        }
        QVERIFY(!Form1->ComPort->Connected());
    }

    // Two programs never share a base: whoever holds the line, this port
    // refuses it with code 16, also as root (where exclusive mode alone does
    // not stop an open), and the holder's traffic stays its own.
    void openRefusedWhileHeld_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("a second copy of this program") << "program";
        QTest::newRow("a terminal in exclusive mode") << "exclusive";
        QTest::newRow("a terminal with a lock on the device") << "flock";
        QTest::newRow("a terminal with a lock file") << "lockfile";
    }
    void openRefusedWhileHeld()
    {
        QFETCH(QString, holder);
        const QByteArray path = QFile::encodeName(pty->slavePath());
        TComPort other;
        int fd = -1;
        QFile lockFile;
        if (holder == "program") {
            other.Port = pty->slavePath();
            other.Open();
            QVERIFY(other.Connected());
        } else if (holder == "lockfile") {
            // As minicom or cu leave it: the owner's pid in ASCII (here the
            // init process, which is always running).
            lockFile.setFileName("/run/lock/LCK.." + QFileInfo(pty->slavePath()).fileName());
            if (!lockFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                QSKIP("cannot write a lock file in /run/lock");
            lockFile.write("         1\n");
            lockFile.close();
        } else {
            fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(fd >= 0);
            if (holder == "exclusive")
                QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
            else
                QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }

        Form1->ComPort->Port = pty->slavePath();
        QString message;
        try {
            Form1->ComPort->Open();
        } catch (const EComPort& e) {
            message = e.Message();
        }
        if (fd >= 0) {
            if (holder == "exclusive")
                ::ioctl(fd, TIOCNXCL); // as the holder's last close would
            ::close(fd);
        }
        if (!lockFile.fileName().isEmpty())
            lockFile.remove();
        QCOMPARE(message, QStringLiteral("Не могу открыть COM порт (win error code: 16)\r\n") +
                              OpenFailureHint(pty->slavePath(), EBUSY));
        QVERIFY(!Form1->ComPort->Connected());
        if (holder == "program") {
            pty->write("PONG 8N1\r\n");
            QVERIFY(QTest::qWaitFor([&] { return other.serialPort()->bytesAvailable() > 0; }));
            other.Close();
        }

        // Once the holder lets go, the line opens.
        Form1->ComPort->Open();
        QVERIFY(Form1->ComPort->Connected());
    }
};

RFLINK_TEST_MAIN(TestEngine)
#include "tst_engine.moc"
