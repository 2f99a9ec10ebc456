// The command-line front end, run as the engineer's scripts run it: the
// built rflink as a separate process against the emulated base on a pty,
// its stdout, stderr and exit code read back.
#include "Ser2Net.h"
#include "TestMain.h"
#include "emulator/PtyEmulator.h"
#include "platform/uRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    QList<QJsonObject> jsonLines() const
    {
        QList<QJsonObject> lines;
        for (const QString& l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << QJsonDocument::fromJson(l.toUtf8()).object();
        return lines;
    }
};

void startProcess(QProcess& p, const QStringList& args)
{
    p.setProgram(QStringLiteral(RFLINK_CLI));
    p.setArguments(args);
    p.start();
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
}

Run finish(QProcess& p, int timeoutMs = 60000)
{
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Run rflink(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    startProcess(p, args);
    return finish(p, timeoutMs);
}

QStringList commandTexts(const emu::PtyEmulator& device)
{
    QStringList texts;
    for (const emu::SeenCommand& c : device.commandLog())
        texts << QString::fromLatin1(c.text);
    return texts;
}

QString storeFile() { return TRegistryFile::DefaultPath(); }

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<emu::PtyEmulator> device;

    void startDevice()
    {
        device = std::make_unique<emu::PtyEmulator>();
        device->setPacing(false);
        device->setSearchTimeMs(200);
        QVERIFY2(device->start(), qPrintable(device->errorString()));
    }
    QStringList onDevice(QStringList args) const
    {
        args << QStringLiteral("--port") << device->slavePath();
        return args;
    }

private slots:
    void init()
    {
        QFile::remove(storeFile());
        startDevice();
    }
    void cleanup() { device.reset(); }

    void helpAndVersion()
    {
        const Run help = rflink({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        for (const char* word : {"ports", "identify", "set-mode", "network", "rssi", "send", "130"})
            QVERIFY2(help.out.contains(QLatin1String(word)), word);

        const Run sub = rflink({QStringLiteral("rssi"), QStringLiteral("--help")});
        QCOMPARE(sub.code, 0);
        QVERIFY(sub.out.contains(QLatin1String("rflink rssi")));
        QVERIFY(sub.out.contains(QLatin1String("--watch")));

        const Run version = rflink({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^rflink \\d+\\.\\d+")).match(version.out).hasMatch(),
            qPrintable(version.out));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named"); // what the message must name
        const QString port = QStringLiteral("/dev/null");
        QTest::newRow("no command") << QStringList{} << "команда";
        QTest::newRow("unknown command") << QStringList{"scan"} << "scan";
        QTest::newRow("unknown option") << QStringList{"identify", "--bogus"} << "bogus";
        QTest::newRow("line") << QStringList{"identify", "--port", port, "--line", "19200,9,N,1"}
                              << "--line";
        QTest::newRow("odd rate") << QStringList{"identify", "--port", port, "--line",
                                                 "12345,8,N,1"}
                                  << "12345";
        QTest::newRow("timeout") << QStringList{"identify", "--port", port, "--timeout", "0"}
                                 << "--timeout";
        QTest::newRow("no mode") << QStringList{"set-mode", "--port", port} << "--template";
        QTest::newRow("mode the base lacks")
            << QStringList{"set-mode", "--port", port, "19200", "8M1"} << "8M1";
        QTest::newRow("template") << QStringList{"set-mode", "--port", port, "--template", "x"}
                                  << "BG-PDE";
        QTest::newRow("count") << QStringList{"rssi", "--port", port, "--count", "many"}
                               << "--count";
        QTest::newRow("count and watch")
            << QStringList{"rssi", "--port", port, "--count", "2", "--watch"} << "--watch";
        QTest::newRow("no text") << QStringList{"send", "--port", port} << "текст";
        // Nothing stored and no --port: the option to give is named.
        QTest::newRow("no port") << QStringList{"identify"} << "--port";
    }

    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        const Run r = rflink(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(named), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Bad usage sends nothing to any device.
        QVERIFY(device->commandLog().isEmpty());
    }

    void usageErrorAsJson()
    {
        const Run r = rflink({QStringLiteral("identify"), QStringLiteral("--json"),
                              QStringLiteral("--line"), QStringLiteral("x")});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.json().value(QStringLiteral("exitCode")).toInt(), 2);
        QVERIFY(
            r.json().value(QStringLiteral("error")).toString().contains(QLatin1String("--line")));
    }

    void ports()
    {
        const Run r = rflink({QStringLiteral("ports"), QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        QVERIFY2(doc.isArray(), qPrintable(r.out));
        for (const QJsonValue& v : doc.array()) {
            const QJsonObject o = v.toObject();
            for (const char* key :
                 {"name", "path", "byId", "description", "manufacturer", "serialNumber", "usbId"})
                QVERIFY2(o.contains(QLatin1String(key)), key);
            QVERIFY(o.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/dev/")));
        }
    }

    void identify()
    {
        const Run r = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("banner")).toString(), QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(o.value(QStringLiteral("port")).toString(), device->slavePath());
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), false);
        // Nothing stored, so the port ran at the port component's defaults.
        QCOMPARE(o.value(QStringLiteral("line")).toObject().value(QStringLiteral("baud")).toInt(),
                 4800);
        QCOMPARE(commandTexts(*device), QStringList{QStringLiteral("GETVER")});
        // Read only: the wizard's store is not written without --save.
        QVERIFY(!QFile::exists(storeFile()));

        const Run human = rflink(onDevice({QStringLiteral("identify")}));
        QCOMPARE(human.code, 0);
        QCOMPARE(human.out.trimmed(), QStringLiteral("Устройство: Zarit-540-03 v2.1"));
    }

    // A banner carrying a terminal's escape sequence is shown, not obeyed;
    // JSON keeps it whole.
    void deviceTextIsData()
    {
        device->setBanner("Zarit-540 \x1b[2J\x07v2");
        const Run human = rflink(onDevice({QStringLiteral("identify")}));
        QCOMPARE(human.code, 0);
        QCOMPARE(human.out.trimmed(), QStringLiteral("Устройство: Zarit-540 \\x1b[2J\\x07v2"));
        const Run json = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--json")}));
        QCOMPARE(json.json().value(QStringLiteral("banner")).toString(),
                 QStringLiteral("Zarit-540 \x1b[2J\x07v2"));
    }

    // A base at 19200 8N1 while the port starts at 4800 7E2: the sweep runs
    // in the dialog's order and finds it at its fourth try.
    void identifySearchFindsTheBase()
    {
        device->setMode({19200, 8, emu::Parity::None, 1});
        const Run r = rflink(onDevice({QStringLiteral("identify"), QStringLiteral("--search"),
                                       QStringLiteral("--json"), QStringLiteral("--save")}));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("banner")).toString(), QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), true);
        const QJsonObject line = o.value(QStringLiteral("line")).toObject();
        QCOMPARE(line.value(QStringLiteral("baud")).toInt(), 19200);
        QCOMPARE(line.value(QStringLiteral("dataBits")).toInt(), 8);
        QCOMPARE(line.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
        QCOMPARE(line.value(QStringLiteral("stopBits")).toDouble(), 1.0);

        QVERIFY(r.err.contains(QStringLiteral("попытка 1/84: 4800 8 N 1")));
        QVERIFY(r.err.contains(QStringLiteral("попытка 4/84: 19200 8 N 1")));
        QVERIFY(!r.err.contains(QStringLiteral("попытка 5/84")));
        QVERIFY(r.err.contains(QStringLiteral("Корректные настройки COM-порта найдены")));

        // On the wire: the first GETVER at the old settings, four PINGs at
        // 4800, 9600, 14400 and 19200, the second GETVER at the found mode.
        const QList<emu::SeenCommand> log = device->commandLog();
        QStringList seen;
        for (const emu::SeenCommand& c : log)
            seen << QStringLiteral("%1@%2").arg(QString::fromLatin1(c.text)).arg(c.baud);
        QCOMPARE(seen, (QStringList{"GETVER@4800", "PING@4800", "PING@9600", "PING@14400",
                                    "PING@19200", "GETVER@19200"}));

        // --save keeps the found settings for the wizard.
        TRegistryFile store;
        QVERIFY(store.Load());
        const auto values = store.Values(kRegistryPath + QStringLiteral("\\ComPort"));
        QVERIFY(values.has_value());
        QStringList stored;
        for (const TRegValue& v : *values)
            stored << v.name + QLatin1Char('=') + v.text;
        QVERIFY(stored.contains(QStringLiteral("BaudRate=19200")));
        QVERIFY(stored.contains(QStringLiteral("Port=") + device->slavePath()));

        // The stored port and line are the defaults of the next run.
        const Run again = rflink({QStringLiteral("identify")});
        QCOMPARE(again.code, 0);
    }

    void silentDevice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("identify") << QStringList{"identify"};
        QTest::newRow("set-mode") << QStringList{"set-mode", "19200", "8N1"};
        QTest::newRow("network") << QStringList{"network"};
        QTest::newRow("rssi") << QStringList{"rssi"};
        QTest::newRow("send") << QStringList{"send", "--wait", "200", "RSSI 0"};
    }

    void silentDevice()
    {
        QFETCH(QStringList, args);
        device->setSilent(true);
        const Run r = rflink(onDevice(args + QStringList{QStringLiteral("--json")}));
        QCOMPARE(r.code, 4);
        QCOMPARE(r.json().value(QStringLiteral("exitCode")).toInt(), 4);
        QVERIFY(!r.json().value(QStringLiteral("error")).toString().isEmpty());
    }

    void missingPort()
    {
        const Run r = rflink({QStringLiteral("identify"), QStringLiteral("--port"),
                              QStringLiteral("/dev/rflink-no-such-port")});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("Не могу открыть COM порт")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("rflink ports")));
    }

    // The port held by another process (here: this test, as the wizard
    // would hold it): exit 3, saying so; released, the same run works.
    void busyPort()
    {
        QSerialPort holder(device->slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const Run r = rflink(onDevice({QStringLiteral("identify")}));
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("порт уже открыт")), qPrintable(r.err));
        QVERIFY(r.err.contains(QString::number(QCoreApplication::applicationPid())));
        QVERIFY(device->commandLog().isEmpty());
        holder.close();
        QCOMPARE(rflink(onDevice({QStringLiteral("identify")})).code, 0);
    }

    void setMode_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("baud");
        QTest::newRow("by hand") << QStringList{"19200", "8N1"}
                                 << "SET_COMM_PAR 19200 008 NONE 001 " << 19200;
        QTest::newRow("comma form")
            << QStringList{"9600,8,O,2"} << "SET_COMM_PAR 9600 008 ODD 002" << 9600;
        QTest::newRow("template") << QStringList{"--template", "BG-PDE"}
                                  << "SET_COMM_PAR 9600 007 EVEN 002" << 9600;
    }

    void setMode()
    {
        QFETCH(QStringList, mode);
        QFETCH(QString, command);
        QFETCH(int, baud);
        const Run r = rflink(
            onDevice(QStringList{QStringLiteral("set-mode"), QStringLiteral("--json")} + mode));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("command")).toString(), command);
        QCOMPARE(o.value(QStringLiteral("pingAnswered")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("line")).toObject().value(QStringLiteral("baud")).toInt(),
                 baud);
        QCOMPARE(device->mode().baud, baud);
        // SET_COMM_PAR at the old mode, PING at the new one.
        const QList<emu::SeenCommand> log = device->commandLog();
        QCOMPARE(log.size(), 2);
        QCOMPARE(QString::fromLatin1(log[0].text), command);
        QCOMPARE(log[0].baud, 4800);
        QCOMPARE(QString::fromLatin1(log[1].text), QStringLiteral("PING"));
        QCOMPARE(log[1].baud, baud);
        QVERIFY(!QFile::exists(storeFile()));
    }

    // Confirmed, then silent at the new mode: the step's warning, exit 4.
    void setModeUnansweredPing()
    {
        device->setScriptedReply("PING", QByteArray());
        const Run r = rflink(
            onDevice({QStringLiteral("set-mode"), QStringLiteral("19200"), QStringLiteral("8N1")}));
        QCOMPARE(r.code, 4);
        QVERIFY(r.err.contains(
            QStringLiteral("Режим работы установлен успешно, но ответ от устройства не получен")));
        QCOMPARE(device->mode().baud, 19200);
    }

    void network()
    {
        device->setSubscribers({{1, "00:1A:2B:3C:4D:01", emu::Subscriber::Ok, true, -40},
                                {2, "00:1A:2B:3C:4D:02", emu::Subscriber::NotVisible, true, -40}});
        // No network yet: the base says so, and that is a refusal.
        const Run none = rflink(onDevice({QStringLiteral("network")}));
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.contains(QStringLiteral("--search")));

        const Run r = rflink(onDevice(
            {QStringLiteral("network"), QStringLiteral("--search"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("mapped")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("searched")).toBool(), true);
        const QJsonArray devices = o.value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 3);
        const QJsonObject base = devices[0].toObject();
        QCOMPARE(base.value(QStringLiteral("number")).toString(), QStringLiteral("-"));
        QCOMPARE(base.value(QStringLiteral("type")).toString(), QStringLiteral("base"));
        const QJsonObject first = devices[1].toObject();
        QCOMPARE(first.value(QStringLiteral("number")).toString(), QStringLiteral("01"));
        QCOMPARE(first.value(QStringLiteral("address")).toString(),
                 QStringLiteral("00:1A:2B:3C:4D:01"));
        QCOMPARE(first.value(QStringLiteral("linkState")).toString(), QStringLiteral("ok"));
        QCOMPARE(devices[2].toObject().value(QStringLiteral("link")).toString(),
                 QStringLiteral("нет связи"));
        QCOMPARE(commandTexts(*device),
                 (QStringList{"STATE", "STATE", "RECONF", "GETADT", "GETMAP"}));

        // Now mapped: without --search the table comes from the test alone,
        // shown as step 4 shows it.
        device->clearCommandLog();
        const Run table = rflink(onDevice({QStringLiteral("network")}));
        QCOMPARE(table.code, 0);
        QVERIFY(table.out.startsWith(QStringLiteral("№")));
        QVERIFY(table.out.contains(QStringLiteral("Сетевой адрес")));
        QVERIFY(table.out.contains(QStringLiteral("01  00:1A:2B:3C:4D:01  Абонент  OK")));
        QCOMPARE(commandTexts(*device), (QStringList{"STATE", "GETADT", "GETMAP"}));
    }

    void rssiCount()
    {
        device->setMapped(true);
        const Run r = rflink(onDevice({QStringLiteral("rssi"), QStringLiteral("--count"),
                                       QStringLiteral("6"), QStringLiteral("--json")}));
        QCOMPARE(r.code, 0);
        const QList<QJsonObject> lines = r.jsonLines();
        QCOMPARE(lines.size(), 6);
        // Four subscribers in turn, then round again.
        const int rows[] = {1, 2, 3, 4, 1, 2};
        const int levels[] = {-6, -17, -24, -31, -6, -17};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(lines[i].value(QStringLiteral("row")).toInt(), rows[i]);
            QCOMPARE(lines[i].value(QStringLiteral("levelDb")).toInt(), levels[i]);
            QVERIFY(QDateTime::fromString(lines[i].value(QStringLiteral("time")).toString(),
                                          Qt::ISODateWithMs)
                        .isValid());
        }
        QStringList polls = commandTexts(*device).mid(3);
        QCOMPARE(polls, (QStringList{"SEND RSSI 0", "SEND RSSI 1", "SEND RSSI 2", "SEND RSSI 3",
                                     "SEND RSSI 0", "SEND RSSI 1"}));
    }

    // Ctrl-C ends the watch: exit 130, the polling stopped, the port free again.
    void rssiWatchInterrupted()
    {
        device->setMapped(true);
        QProcess p;
        startProcess(p, onDevice({QStringLiteral("rssi"), QStringLiteral("--watch")}));
        QVERIFY(device->waitForCommandCount(5, 20000)); // STATE, GETADT, GETMAP, two polls
        ::kill(pid_t(p.processId()), SIGINT);
        const Run r = finish(p, 20000);
        QCOMPARE(r.code, 130);
        QVERIFY(r.out.contains(QStringLiteral("00:1A:2B:3C:4D:01")));
        QVERIFY(device->waitUntilQuiet(5000));
        const int polls = device->commandLog().size();
        QTest::qWait(1500); // longer than a poll: none follows
        QCOMPARE(device->commandLog().size(), polls);
        QSerialPort again(device->slavePath());
        QVERIFY(again.open(QIODevice::ReadWrite));
    }

    // The base unplugged while polling: the link's failure notice, exit 3, no hang.
    void unpluggedWhilePolling()
    {
        device->setMapped(true);
        QProcess p;
        startProcess(p, onDevice({QStringLiteral("rssi"), QStringLiteral("--watch")}));
        QVERIFY(device->waitForCommandCount(4, 20000)); // the first poll is out
        device->unplug();
        const Run r = finish(p, 20000);
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("Ошибка обращения к COM-порту")), qPrintable(r.err));
    }

    void send()
    {
        device->setMapped(true);
        const Run r = rflink(
            onDevice({QStringLiteral("send"), QStringLiteral("--json"), QStringLiteral("--wait"),
                      QStringLiteral("300"), QStringLiteral("RSSI"), QStringLiteral("2")}));
        QCOMPARE(r.code, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("sent")).toString(), QStringLiteral("SEND RSSI 2"));
        QCOMPARE(o.value(QStringLiteral("lines")).toArray().size(), 1);
        QVERIFY(o.value(QStringLiteral("lines"))
                    .toArray()[0]
                    .toString()
                    .startsWith(QLatin1String("RSSI 00:1A:2B:3C:4D:03")));

        const Run raw = rflink(onDevice({QStringLiteral("send"), QStringLiteral("--raw"),
                                         QStringLiteral("--trace"), QStringLiteral("STATE")}));
        QCOMPARE(raw.code, 0);
        QCOMPARE(raw.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 5);
        QVERIFY(raw.out.endsWith(QStringLiteral("END_STATE\n")));
        // The trace: times to the millisecond, the sent line marked.
        QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} > STATE"))
                     .match(raw.err)
                     .hasMatch(),
                 qPrintable(raw.err));
        QVERIFY(raw.err.contains(QStringLiteral(" < END_STATE")));
    }

    // Two bases on two ports, two processes at once.
    // The same commands through ser2net on 127.0.0.1: the address names the
    // port; over RFC 2217 the line follows set-mode on the server, over raw
    // TCP what needs to change the line is a usage error that sends nothing.
    void overTheNetwork()
    {
        Ser2Net rfc2217;
        QVERIFY2(rfc2217.start(device->slavePath()), qPrintable(rfc2217.errorString()));
        const Run id = rflink({QStringLiteral("identify"), QStringLiteral("--json"),
                               QStringLiteral("--port"), rfc2217.url()});
        QCOMPARE(id.code, 0);
        QCOMPARE(id.json().value(QStringLiteral("banner")).toString(),
                 QStringLiteral("Zarit-540-03 v2.1"));
        QCOMPARE(id.json().value(QStringLiteral("port")).toString(), rfc2217.url());
        const Run set = rflink({QStringLiteral("set-mode"), QStringLiteral("19200"),
                                QStringLiteral("8N1"), QStringLiteral("--port"), rfc2217.url()});
        QCOMPARE(set.code, 0);
        QCOMPARE(device->mode().baud, 19200);
        const QList<emu::SeenCommand> log = device->commandLog();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[2].text, QByteArray("PING"));
        QCOMPARE(log[2].baud, 19200);
        QVERIFY(log[2].matched);
        rfc2217.kill();

        Ser2Net raw;
        QVERIFY2(raw.start(device->slavePath(), false), qPrintable(raw.errorString()));
        device->clearCommandLog();
        for (const QStringList& args :
             {QStringList{"set-mode", "9600", "8N1"}, QStringList{"identify", "--search"},
              QStringList{"identify", "--line", "9600,8,N,1"}}) {
            const Run r = rflink(args + QStringList{QStringLiteral("--port"), raw.url()});
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(raw.url() + QStringLiteral(" задаёт сервер")),
                     qPrintable(r.err));
        }
        QVERIFY(device->commandLog().isEmpty());
        // What needs no line control works: the base at the server's 9600 8N1.
        device->setMode({9600, 8, emu::Parity::None, 1});
        const Run plain = rflink({QStringLiteral("identify"), QStringLiteral("--port"), raw.url()});
        QCOMPARE(plain.code, 0);
        QCOMPARE(plain.out.trimmed(), QStringLiteral("Устройство: Zarit-540-03 v2.1"));
    }

    void severalPortsAtOnce()
    {
        emu::PtyEmulator other;
        other.setPacing(false);
        other.setBanner("Zarit-540-03 v9.9");
        QVERIFY(other.start());
        QProcess a, b;
        startProcess(a, onDevice({QStringLiteral("identify")}));
        startProcess(b, {QStringLiteral("identify"), QStringLiteral("--port"), other.slavePath()});
        const Run ra = finish(a), rb = finish(b);
        QCOMPARE(ra.code, 0);
        QCOMPARE(rb.code, 0);
        QVERIFY(ra.out.contains(QLatin1String("v2.1")));
        QVERIFY(rb.out.contains(QLatin1String("v9.9")));
    }
};

RFLINK_TEST_MAIN(TestCli)
#include "tst_cli.moc"
