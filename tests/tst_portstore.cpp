// Stored port settings: value forms, round trip, and the start-up failure
// path of a broken store.
#include "BoxWatcher.h"
#include "PtyPair.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/CPortStore.h"
#include "platform/TComComboBox.h"
#include "platform/uRegistry.h"
#include "port/uComSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>

#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PortStore;

namespace {
// StoreSettings and LoadSettings take the parent path kRegistryPath and work in its ComPort
// subkey, so a test that looks into the file itself has to use this longer key.
const QString kKey = kRegistryPath + QStringLiteral("\\ComPort");

// Puts a store at the current path made of the REGEDIT4 header, the ComPort key and the given
// body, replacing whatever file was there. The body comes last, so a caller can append further
// keys to it, as damagedStore and fullDiskKeepsTheStore do. QVERIFY returns from this helper only;
// a failed open is recorded, but the calling test runs on.
void writeStore(const QString& body)
{
    const QString path = TRegistryFile::CurrentPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((QStringLiteral("REGEDIT4\r\n\r\n[") + kKey + QStringLiteral("]\r\n") + body).toUtf8());
}

// Gets the text of a default store by saving a fresh TComPort for real, reading the file back and
// writing each value out again, less the one named in drop. It therefore leaves a store at the
// current path. In writeStore(fullStore()) that does no harm, as the argument is evaluated first
// and the file is then truncated.
QString fullStore(const QString& drop = QString())
{
    TComPort port;
    port.StoreSettings(kRegistryPath);
    TRegistryFile f;
    f.Load();
    QList<TRegValue> values = *f.Values(kKey);
    QString body;
    for (const TRegValue& v : values) {
        if (v.name == drop)
            continue;
        body += QStringLiteral("\"%1\"=").arg(v.name);
        // Numbers take eight hex digits in lower case, so 200 becomes dword:000000c8; the patterns
        // [0-9a-f]+ with which the tests replace a number rely on that. Text goes out as it
        // stands, without escaping.
        body += v.kind == TRegValue::DWord
                    ? QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'))
                    : QStringLiteral("\"%1\"").arg(v.text);
        body += QStringLiteral("\r\n");
    }
    return body;
}
} // namespace

// Tests of the port settings kept in the registry file, from the single value converters up to a
// whole program start and shutdown. They share the file at TRegistryFile::CurrentPath(), the
// global Form1, the list of extra ports and the path override, so a test that sets the override or
// adds to the list puts it back. The start-up tests first prepare the file, then call
// ResetProgramState and CreateApplicationWindows, which loads it; DestroyApplicationWindows saves,
// so the file is checked after that.
class TestPortStore : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, but after the _data function, so a file
    // that fullStore left while the rows were built is gone again. Backups beside the store are
    // not touched: a test that makes them removes them itself.
    void init() { QFile::remove(TRegistryFile::CurrentPath()); }

    // The kind column picks the converter in valueForms, and expected is its result as an int, so
    // that enums, characters and yes/no values fit one table. No converter reports an error:
    // unknown text gives a fixed fallback.
    void valueForms_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("baud 9601 falls back to 9600") << "baud"
                                                      << "9601" << int(br9600);
        QTest::newRow("baud custom any case") << "baud"
                                              << "cUSTOM" << int(brCustom);
        QTest::newRow("baud 56000") << "baud"
                                    << "56000" << int(br56000);
        QTest::newRow("data bits 9 falls back to 8") << "data"
                                                     << "9" << int(dbEight);
        QTest::newRow("data bits 7") << "data"
                                     << "7" << int(dbSeven);
        QTest::newRow("parity lower-case even") << "parity"
                                                << "even" << int(prEven);
        QTest::newRow("parity unknown is none") << "parity"
                                                << "Evn" << int(prNone);
        QTest::newRow("stop bits 1.5") << "stop"
                                       << "1.5" << int(sbOne5StopBits);
        QTest::newRow("stop bits empty is one") << "stop"
                                                << "" << int(sbOneStopBit);
        QTest::newRow("rts unknown is disable") << "rts"
                                                << "Sometimes" << int(rtsDisable);
        QTest::newRow("dtr handshake") << "dtr"
                                       << "HANDSHAKE" << int(dtrHandshake);
        QTest::newRow("char #17") << "char"
                                  << "#17" << 17;
        QTest::newRow("char letter A") << "char"
                                       << "A" << 65;
        QTest::newRow("char empty") << "char"
                                    << "" << 0;
        // Ж is 198 (0xC6) in Windows-1251; its Unicode number, 1046, would not fit the single byte
        // a character setting holds.
        QTest::newRow("char Cyrillic by its code page") << "char"
                                                        << "Ж" << 198;
        QTest::newRow("char the code page lacks") << "char"
                                                  << "あ" << 0;
        // The # sign starts a numeric code only when something follows it: "#17" is 17, "#" alone
        // is the character itself (35), and "#x1", which has no valid number, gives 0.
        QTest::newRow("char lone #") << "char"
                                     << "#" << int('#');
        QTest::newRow("char # not a number") << "char"
                                             << "#x1" << 0;
        QTest::newRow("yes any case") << "bool"
                                      << "yEs" << 1;
        QTest::newRow("anything else is no") << "bool"
                                             << "true" << 0;
    }
    // got starts at -1, so a row whose kind matches no branch is compared with that and not with
    // the result of some converter.
    void valueForms()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, expected);
        int got = -1;
        if (kind == "baud")
            got = TextToBaudRate(text);
        else if (kind == "data")
            got = TextToDataBits(text);
        else if (kind == "parity")
            got = TextToParity(text);
        else if (kind == "stop")
            got = TextToStopBits(text);
        else if (kind == "rts")
            got = TextToRTS(text);
        else if (kind == "dtr")
            got = TextToDTR(text);
        else if (kind == "char")
            got = TextToChar(text);
        else if (kind == "bool")
            got = TextToBool(text);
        QCOMPARE(got, expected);
    }

    // The rows sit on both edges of the range that is written as a plain character: 33 and 127 go
    // out as themselves, while their neighbours 32 and 128 become "#32" and "#128". A blank
    // written as itself would be hard to see in the file.
    void charWrittenForm_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "#0";
        QTest::newRow("32 blank") << 32 << "#32";
        QTest::newRow("33") << 33 << "!";
        QTest::newRow("127") << 127 << QString(QChar(127));
        QTest::newRow("128") << 128 << "#128";
        QTest::newRow("200") << 200 << "#200";
    }
    // Checks both directions with one row: 200 must give "#200", and "#200" must give 200 again. A
    // change to the written form that TextToChar cannot read back fails here.
    void charWrittenForm()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(CharToText((unsigned char)code), text);
        QCOMPARE(int(TextToChar(text)), code);
    }

    // The summary is derived from four settings together: RTS control, CTS, and the two XON/XOFF
    // directions. Only an exact match has a name, so software flow control needs both directions,
    // and one alone is Custom.
    void flowControlSummary_data()
    {
        QTest::addColumn<int>("rts");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("xin");
        QTest::addColumn<bool>("xout");
        QTest::addColumn<QString>("summary");
        QTest::newRow("hardware") << int(rtsHandshake) << true << false << false << "Hardware";
        QTest::newRow("software") << int(rtsDisable) << false << true << true << "Software";
        QTest::newRow("none") << int(rtsDisable) << false << false << false << "None";
        // Both XON/XOFF directions are on as for Software, but RTS is toggle where Software wants
        // disable, and that one difference makes it Custom.
        QTest::newRow("defaults are custom") << int(rtsToggle) << false << true << true << "Custom";
        QTest::newRow("one xon direction") << int(rtsDisable) << false << true << false << "Custom";
    }
    void flowControlSummary()
    {
        QFETCH(int, rts);
        QFETCH(bool, cts);
        QFETCH(bool, xin);
        QFETCH(bool, xout);
        QFETCH(QString, summary);
        TComFlowControl fc;
        fc.ControlRTS = TRTSFlowControl(rts);
        fc.OutCTSFlow = cts;
        fc.XonXoffIn = xin;
        fc.XonXoffOut = xout;
        QCOMPARE(FlowControlToText(fc.FlowControl()), summary);
        // Custom stands for many combinations, as two rows show, so it cannot be turned back into
        // settings. The other summaries must survive being set on a fresh object and derived
        // again.
        if (summary != "Custom") {
            TComFlowControl other;
            other.SetFlowControl(fc.FlowControl());
            QCOMPARE(other.FlowControl(), fc.FlowControl());
        }
    }

    // Everything stored comes back, in the stored order and kinds.
    void storeAndLoadRoundTrip()
    {
        // The values are chosen away from the defaults where it counts: a fresh TComPort has COM6
        // and RTS toggle, so b can show ttyUSB3 and handshake only by having read them from the
        // file.
        TComPort a;
        a.Port = QStringLiteral("ttyUSB3");
        a.BaudRate = brCustom;
        a.CustomBaudRate = 31250;
        a.DataBits = dbFive;
        a.StopBits = sbOne5StopBits;
        a.Parity.Bits = prMark;
        a.Parity.ReplaceChar = 200;
        a.FlowControl.ControlRTS = rtsHandshake;
        a.FlowControl.ControlDTR = dtrHandshake;
        a.FlowControl.XonChar = 17;
        a.FlowControl.XoffChar = 19;
        a.Timeouts.ReadInterval = 7;
        a.Timeouts.WriteTotalConstant = 999;
        a.Buffer.InputSize = 4096;
        a.EventChar = 'Z';
        a.DiscardNull = true;
        a.StoreSettings(kRegistryPath);

        TRegistryFile f;
        QVERIFY(f.Load());
        const QList<TRegValue> v = *f.Values(kKey);
        QStringList names;
        for (const TRegValue& x : v)
            names << x.name;
        // CustomBaudRate stands at index 2 only because the rate is brCustom; with a listed rate
        // it is not stored and the values after it move up by one. The checks of v[1] and v[2]
        // below depend on this order.
        QCOMPARE(names.mid(0, 8), QStringList({"Port", "BaudRate", "CustomBaudRate", "StopBits",
                                               "DataBits", "Parity", "FlowControl", "EventChar"}));
        QCOMPARE(names.last(), QStringLiteral("FlowControl.XonChar"));
        QCOMPARE(v[2].kind, TRegValue::DWord);
        QCOMPARE(v[1].text, QStringLiteral("Custom"));

        TComPort b;
        b.LoadSettings(kRegistryPath);
        QCOMPARE(b.Port, a.Port);
        QCOMPARE(b.BaudRate, brCustom);
        QCOMPARE(b.CustomBaudRate, 31250);
        QCOMPARE(b.DataBits, dbFive);
        QCOMPARE(b.StopBits, sbOne5StopBits);
        QCOMPARE(b.Parity.Bits, prMark);
        QCOMPARE(int(b.Parity.ReplaceChar), 200);
        QCOMPARE(b.FlowControl.ControlRTS, rtsHandshake);
        QCOMPARE(b.FlowControl.ControlDTR, dtrHandshake);
        QCOMPARE(int(b.FlowControl.XonChar), 17);
        QCOMPARE(b.Timeouts.ReadInterval, 7);
        QCOMPARE(b.Timeouts.WriteTotalConstant, 999);
        QCOMPARE(b.Buffer.InputSize, 4096);
        QCOMPARE(int(b.EventChar), int('Z'));
        QVERIFY(b.DiscardNull);
    }

    // The counterpart of the round trip: a fresh TComPort has a listed rate, so no value named
    // CustomBaudRate may appear under the key.
    void customRateOnlyStoredWithCustom()
    {
        TComPort a;
        a.StoreSettings(kRegistryPath);
        TRegistryFile f;
        f.Load();
        const QList<TRegValue> values = *f.Values(kKey);
        for (const TRegValue& v : values)
            QVERIFY(v.name != QStringLiteral("CustomBaudRate"));
    }

    // A summary other than Custom sets its four settings first; the flow
    // group, read later, has the last word.
    void summaryThenFlowGroup()
    {
        // The default store says Custom, so the replacement finds its text. Hardware alone would
        // give RTS handshake, CTS on and XON/XOFF off. The group values still in the file say
        // toggle, off and on, and those are what the checks below expect, because they are read
        // after the summary.
        writeStore(
            fullStore().replace("\"FlowControl\"=\"Custom\"", "\"FlowControl\"=\"Hardware\""));
        TComPort p;
        p.LoadSettings(kRegistryPath);
        QCOMPARE(p.FlowControl.ControlRTS, rtsToggle);
        QVERIFY(!p.FlowControl.OutCTSFlow);
        QVERIFY(p.FlowControl.XonXoffIn);
    }

    // Three ways for a load to fail: a value that is absent, a value of the wrong kind (text
    // "1024" where a dword belongs), and a line the parser rejects although every needed value is
    // there.
    void loadFailures_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("missing number") << fullStore("Timeouts.ReadInterval");
        QTest::newRow("number stored as text")
            << fullStore().replace(QRegularExpression("\"Buffer.OutputSize\"=dword:[0-9a-f]+"),
                                   "\"Buffer.OutputSize\"=\"1024\"");
        QTest::newRow("line that does not parse") << fullStore() + "garbage here\r\n";
    }
    void loadFailures()
    {
        QFETCH(QString, body);
        writeStore(body);
        TComPort p;
        p.Port = QStringLiteral("before");
        // Each of the rows ends in the same message; the caller is not told which value or line
        // was at fault. QFAIL is reached only if LoadSettings returns without throwing.
        try {
            p.LoadSettings(kRegistryPath);
            QFAIL("load should fail");
        } catch (const EComPort& e) {
            QCOMPARE(e.Message(), QStringLiteral("Сбой при загрузке установок"));
        }
    }

    // The broken key at start-up: error box, then the window sits on step 2
    // with its tabs shown; values read before the missing one are in effect.
    void startWithBrokenStore()
    {
        // The store has to be in place before CreateApplicationWindows, which loads it. Port is
        // the first value stored and the dropped ReadInterval comes later, so ttyXY is already in
        // effect when the load fails, while ReadInterval keeps its 200.
        writeStore(fullStore("Timeouts.ReadInterval").replace("\"COM6\"", "\"ttyXY\""));
        // Has to exist before the windows are created, as the error box comes up during that call.
        BoxWatcher boxes;
        ResetProgramState();
        CreateApplicationWindows();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(boxes.boxes[0].caption, DialogTitle);
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("Ошибка обращения к COM-порту.\r\nСбой при загрузке установок"));
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QVERIFY(!Form1->PageControl1->tabBar()->isHidden());
        QCOMPARE(Form1->ComPort->Port, QStringLiteral("ttyXY"));
        QCOMPARE(Form1->ComPort->Timeouts.ReadInterval, 200);
        QVERIFY(!Form1->ComPort->Connected());
        DestroyApplicationWindows();
    }

    // A stored time-out outside what the settings dialog's field holds comes
    // back as the nearest value the dialog shows and takes again.
    void timeoutClampedToField_data()
    {
        // The field takes five digits, so the limit is 99999. 0001869f is exactly that and stays;
        // 000186a0 is 100000, one too many, and is cut to it. ffffffff, the 32 bits of -1, ends at
        // the upper limit and not at 0.
        QTest::addColumn<QString>("dword");
        QTest::addColumn<int>("expected");
        QTest::newRow("-1 edited in") << "ffffffff" << 99999;
        QTest::newRow("six digits") << "000186a0" << 99999;
        QTest::newRow("largest five digits") << "0001869f" << 99999;
        QTest::newRow("zero") << "00000000" << 0;
    }
    void timeoutClampedToField()
    {
        QFETCH(QString, dword);
        QFETCH(int, expected);
        writeStore(
            fullStore().replace(QRegularExpression("\"Timeouts.ReadInterval\"=dword:[0-9a-f]+"),
                                "\"Timeouts.ReadInterval\"=dword:" + dword));
        TComPort p;
        p.LoadSettings(kRegistryPath);
        QCOMPARE(p.Timeouts.ReadInterval, expected);
        // The loaded number is passed through the dialog's own text check, so the clamp and the
        // check cannot drift apart: a limit raised in one place only would fail here.
        const QString shown = QString::number(p.Timeouts.ReadInterval);
        QVERIFY(shown.size() <= 5);
        QCOMPARE(TfComSettings::TimeoutFromText(shown), std::optional<int>(expected));
    }

    // A store that exists but cannot be read is a load failure at start; a
    // store that could not be read or parsed is kept aside, once, before the
    // shutdown writes a sound one. Nothing in its place may hang or exhaust
    // the program.
    void damagedStore_data()
    {
        // The reported column tells whether start-up shows the load failure box. Whatever its
        // value, the damaged store must be found under .bak after shutdown.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reported");
        QTest::newRow("write-only (mode 200)") << "mode200" << true;
        QTest::newRow("no access (mode 000)") << "mode000" << true;
        QTest::newRow("directory in its place") << "directory" << true;
        QTest::newRow("FIFO") << "fifo" << true;
        QTest::newRow("link to /dev/zero") << "devzero" << true;
        QTest::newRow("over 1 MB") << "oversized" << true;
        // No key in it, so nothing to report; it is still kept aside.
        QTest::newRow("random bytes") << "random" << false;
    }
    void damagedStore()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reported);
        if (kind.startsWith("mode") && ::geteuid() == 0)
            QSKIP("root reads a file whatever its mode; the directory row takes the same "
                  "unreadable-file path");
        const QString path = TRegistryFile::CurrentPath();
        const QString bak = path + ".bak";
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Has to be built before the bad file is put in place, since fullStore saves a real store
        // at the same path; the remove below clears that one away. The port ttyXY marks this text:
        // if it ever shows up in the program, something was read from a damaged store.
        const QByteArray sound =
            (QStringLiteral("REGEDIT4\r\n\r\n[") + kKey + "]\r\n" +
             fullStore().replace("\"COM6\"", "\"ttyXY\"") +
             "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"Kept\"=\"yes\"\r\n")
                .toUtf8();
        QFile::remove(path);
        qint64 originalSize = -1;
        if (kind.startsWith("mode") || kind == "oversized" || kind == "random") {
            QByteArray body = sound;
            // In the .reg format a line starting with a semicolon is a comment, so the content
            // stays well formed and only the size, now above MaxFileSize, makes the store
            // unacceptable.
            if (kind == "oversized")
                body += QByteArray(";").repeated(int(TRegistryFile::MaxFileSize)) + "\r\n";
            // The fixed seed gives the same bytes in every run. Each '[' is replaced so that no
            // key header can arise by chance; with one, the load might find a key and report a
            // failure, which this row does not expect.
            if (kind == "random") {
                QRandomGenerator rng(12);
                body = QByteArray(4096, Qt::Uninitialized);
                for (char& c : body)
                    c = char(rng.bounded(256));
                body.replace('[', '{');
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(body);
            f.close();
            // Kept for the check of the backup: a file of mode 200 or 000 cannot be read back to
            // compare its bytes, but its size can still be asked for.
            originalSize = body.size();
            if (kind == "mode200")
                QVERIFY(::chmod(QFile::encodeName(path).constData(), 0200) == 0);
            if (kind == "mode000")
                QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until a writer appears, and none ever
            // does here, so a loader that simply opened the path would hang.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "devzero") {
            // Reading /dev/zero never reaches an end, so a loader that read the whole file without
            // a limit would use up the memory.
            QVERIFY(QFile::link("/dev/zero", path));
        }
        // Shows that the object itself was moved and not a copy of its content: a directory is
        // still a directory, the link still points to /dev/zero, and the FIFO is neither file,
        // directory nor link. It runs twice, after the shutdown and after one more save.
        auto verifyKeptAside = [&] {
            const QFileInfo kept(bak);
            QVERIFY2(kept.exists() || kept.isSymLink(), qPrintable(bak));
            if (kind == "directory")
                QVERIFY(kept.isDir());
            else if (kind == "fifo")
                QVERIFY(!kept.isFile() && !kept.isDir() && !kept.isSymLink());
            else if (kind == "devzero")
                QCOMPARE(kept.symLinkTarget(), QStringLiteral("/dev/zero"));
            else
                QCOMPARE(kept.size(), originalSize);
        };

        BoxWatcher boxes;
        ResetProgramState();
        CreateApplicationWindows();
        QCOMPARE(MessageTexts(boxes), reported ? QStringList{"Ошибка обращения к COM-порту.\r\n"
                                                             "Сбой при загрузке установок"}
                                               : QStringList{});
        // COM6 is the default; ttyXY here would mean that part of the rejected store had been
        // used. The port is then changed, so that the file written at shutdown can be told from a
        // store of plain defaults.
        QCOMPARE(Form1->ComPort->Port, QStringLiteral("COM6"));
        Form1->ComPort->Port = QStringLiteral("ttyNEW");
        DestroyApplicationWindows();
        QCOMPARE(boxes.boxes.size(), reported ? 1 : 0); // the save succeeded
        verifyKeptAside();
        TRegistryFile now;
        QVERIFY(now.Load());
        QVERIFY(!now.Damaged());
        QCOMPARE(now.Values(kKey)->at(0).text, QStringLiteral("ttyNEW"));

        // The next save finds a sound file and leaves the kept one alone.
        TComPort().StoreSettings(kRegistryPath);
        verifyKeptAside();

        QFile::setPermissions(bak, QFile::ReadOwner | QFile::WriteOwner);
        // The backup has to go before the next row: with .bak taken, the next damaged store would
        // be kept as .bak.1, and the check looks at .bak only. QFile::remove does not delete a
        // directory, hence the rmdir.
        if (kind == "directory")
            QDir().rmdir(bak);
        else
            QFile::remove(bak);
    }

    // Every damaged file is kept: the first as .bak, later ones numbered
    // beside it, none over another.
    void damagedStoresKeptInTurn()
    {
        const QString path = TRegistryFile::CurrentPath();
        const QStringList kept{path + ".bak", path + ".bak.1", path + ".bak.2"};
        // Each round writes a store whose Port value has no quotes, which makes it damaged, and
        // the save that follows moves it aside before writing a sound one. Round 0 ends up in
        // .bak, round 1 in .bak.1 and round 2 in .bak.2; the number in the text proves below that
        // none took another's place.
        for (int i = 0; i < kept.size(); ++i) {
            writeStore(QStringLiteral("\"Port\"=damaged %1\r\n").arg(i));
            TComPort().StoreSettings(kRegistryPath);
        }
        for (int i = 0; i < kept.size(); ++i) {
            QFile f(kept[i]);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(kept[i]));
            QVERIFY(f.readAll().contains(QStringLiteral("damaged %1").arg(i).toUtf8()));
            f.close();
            f.remove();
        }
        TRegistryFile now;
        QVERIFY(now.Load());
        QVERIFY(!now.Damaged());
    }

    // Where the damaged file cannot be kept aside (here: its name has no
    // room for the suffix), the save refuses rather than overwrite it.
    void backupRefusedFailsTheSave()
    {
        const QString folder = QFileInfo(TRegistryFile::CurrentPath()).absolutePath();
        // With the usual NAME_MAX of 255 the name has 253 characters: it can be created, but with
        // ".bak" added it would have 257, which the file system refuses.
        const QString path = folder + QLatin1Char('/') + QString(NAME_MAX - 2, QLatin1Char('r'));
        // Set before writeStore, which asks CurrentPath where to write.
        TRegistryFile::SetPathOverride(path);
        writeStore("\"Port\"=no quotes\r\n");
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QString message;
        try {
            TComPort().StoreSettings(kRegistryPath);
        } catch (const EComPort& e) {
            message = e.Message();
        }
        // Taken back before the checks, because a failing QCOMPARE leaves the function at once and
        // the tests after it would then work on this path.
        TRegistryFile::SetPathOverride(QString());
        QCOMPARE(message, QStringLiteral("Сбой при сохранении установок"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.remove();
    }

    // A disk that takes no more: the shutdown reports the store failure and
    // the store stays whole, another program's key in it too; nothing of
    // the attempt is left beside it.
    void fullDiskKeepsTheStore()
    {
        QTemporaryDir mountPoint;
        const QByteArray where = QFile::encodeName(mountPoint.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (%1); run as root to "
                                            "test a full disk")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        // Takes back the override and the mount however the test ends, also when a check returns
        // early. It is declared after mountPoint and so is destroyed before it: the folder is no
        // longer a mount point when QTemporaryDir deletes it. MNT_DETACH works even while a file
        // there is still open.
        struct Unmount {
            QByteArray where;
            ~Unmount()
            {
                TRegistryFile::SetPathOverride(QString());
                ::umount2(where.constData(), MNT_DETACH);
            }
        } unmount{where};
        const QString path = mountPoint.filePath("RFLinkSetup/registry.reg");
        TRegistryFile::SetPathOverride(path);
        writeStore(fullStore().replace("\"COM6\"", "\"ttyKEPT\"") +
                   "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"Kept\"=\"yes\"\r\n");
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The store is written first and the filler takes what is left of the 64 KB. Unbuffered,
        // each block goes straight to the file system, so the loop ends when the disk is really
        // full and not when a buffer is. The file lies in the root of the mount, outside the
        // store's folder, whose listing is checked at the end.
        QFile filler(mountPoint.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) {
        }
        filler.close();

        BoxWatcher boxes;
        ResetProgramState();
        CreateApplicationWindows();
        QCOMPARE(Form1->ComPort->Port, QStringLiteral("ttyKEPT"));
        Form1->ComPort->Port = QStringLiteral("ttyNEW");
        DestroyApplicationWindows();
        QCOMPARE(MessageTexts(boxes), QStringList{"Ошибка обращения к COM-порту.\r\n"
                                                  "Сбой при сохранении установок"});
        // The bytes must be the same as before, which covers the other program's key as well, and
        // the folder may hold nothing but the store: neither a temporary nor a backup, since this
        // store was sound.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"registry.reg"});
    }

    // Temporaries of a save that was killed before its rename go at the
    // next save; files a user may have put beside the store stay, also
    // those named as another writer names its temporaries.
    void strayTemporariesRemoved()
    {
        const QString path = TRegistryFile::CurrentPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A temporary is the store's name, ".saving-" and exactly six characters. The names to be
        // kept come close to that on purpose: seven characters after the dash, none at all, or six
        // without the "saving-" part.
        const QStringList stray{path + ".saving-Ab12Cd", path + ".saving-zzzzzz"};
        const QStringList kept{path + ".bak",    path + ".notes",          path + ".backup",
                               path + ".Ab12Cd", path + ".saving-Ab12Cd7", path + ".saving-"};
        for (const QString& name : stray + kept) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        TComPort().StoreSettings(kRegistryPath);
        for (const QString& name : stray)
            QVERIFY2(!QFile::exists(name), qPrintable(name));
        for (const QString& name : kept) {
            QVERIFY2(QFile::exists(name), qPrintable(name));
            QFile::remove(name);
        }
    }

    // A stored port the system does not list is not lost: a device path that
    // is there (given once with --port) is listed and selected; a port that
    // is not there is not selected, and "Открыть" with nothing selected
    // does not store an empty name over it.
    void storedPortKept_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("a device path given once") << true;
        QTest::newRow("an adapter unplugged") << false;
    }
    void storedPortKept()
    {
        QFETCH(bool, present);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        const QString port = present ? pty.slavePath() : QStringLiteral("ttyUSB97");
        writeStore(fullStore().replace("\"COM6\"", "\"" + port + "\""));
        // The extra ports outlive the windows, so they are cleared before the start and again at
        // the end; a path listed by one row could otherwise show up in the next or in another
        // test.
        TComPort::ClearExtraPorts();
        ResetProgramState();
        BoxWatcher boxes;
        CreateApplicationWindows();
        TComComboBox* list = Form1->ComComboBox1;
        // With an index of -1 nothing is selected, and this is compared as an empty name whatever
        // text the box may show.
        QCOMPARE(list->currentIndex() >= 0 ? list->currentText() : QString(),
                 present ? port : QString());
        // With nothing selected the click clears the component's Port, and the open fails with
        // code 2 (ENOENT). The shutdown then saves with an empty Port, and the last check wants
        // ttyUSB97 still in the file.
        if (!present) {
            Form1->bbOpenClick();
            QCOMPARE(MessageTexts(boxes),
                     QStringList{"Ошибка обращения к COM-порту.\r\nНе могу открыть COM порт (win "
                                 "error code: 2)\r\n" +
                                 OpenFailureHint(QString(), ENOENT)});
            QCOMPARE(Form1->ComPort->Port, QString());
        }
        DestroyApplicationWindows();
        TComPort::ClearExtraPorts();
        TRegistryFile now;
        QVERIFY(now.Load());
        QCOMPARE(now.Values(kKey)->at(0).text, port);
    }

    // With no store at all, as init leaves it, the start is not a failure: the program takes its
    // defaults, stays on the first page and hides the tabs, where a broken store leads to the
    // second page with the tabs shown.
    void firstRunDefaults()
    {
        ResetProgramState();
        CreateApplicationWindows();
        TComPort* p = Form1->ComPort;
        QCOMPARE(p->Port, QStringLiteral("COM6"));
        QCOMPARE(p->BaudRate, br4800);
        QCOMPARE(p->DataBits, dbSeven);
        QCOMPARE(p->StopBits, sbTwoStopBits);
        QCOMPARE(p->Parity.Bits, prEven);
        QCOMPARE(p->FlowControl.ControlRTS, rtsToggle);
        QCOMPARE(p->FlowControl.ControlDTR, dtrEnable);
        QCOMPARE(p->Timeouts.ReadTotalConstant, 400);
        // Whether COM6 is in the list depends on the machine, so the test asks only that something
        // is selected exactly when COM6 is listed.
        QCOMPARE(Form1->ComComboBox1->currentIndex() >= 0,
                 Form1->ComComboBox1->findText("COM6") >= 0);
        QCOMPARE(Form1->PageControl1->currentIndex(), 0);
        QVERIFY(Form1->PageControl1->tabBar()->isHidden());
        DestroyApplicationWindows();
        // Shutdown stored the defaults.
        QVERIFY(RegistryKeyExists(kKey));
    }
};

RFLINK_TEST_MAIN(TestPortStore)
#include "tst_portstore.moc"
