// The device link alone, under a QCoreApplication: no window, no widget.
// A recording host stands in for the front end and notes every call the
// link makes to it, so the effects of each reply and their order are seen
// exactly as a front end sees them.
#include "ReplyLines.h"
#include "emulator/PtyEmulator.h"
#include "link/uCommand.h"
#include "link/uLinkHost.h"
#include "link/uReceiver.h"
#include "link/uRxLineBuffer.h"
#include "platform/CPort.h"
#include "signal/uSignalHistory.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <memory>

// Pushes raw bytes into ProcessReceived or calls SendCommand, then compares the text log kept by a
// recording host with the expected list. PendingCommand and RxLineBuffer outlive a single test, so
// init clears both and registers a fresh host, and cleanup unregisters that host before destroying
// it. The reply tests set PendingCommand by hand and need no port; the last test opens one on the
// emulator and runs whole commands through it. The metatype declaration lets a command kind serve
// as a QTest data column.
Q_DECLARE_METATYPE(TCommandKind)

namespace {

const QString kAddr = QStringLiteral("00:1A:2B:3C:4D:01"); // row 1 of the table

// One object implements both interfaces, so table writes and notices land in the same list and
// their relative order can be compared. Calls are flattened to text to keep the expected rows
// plain strings. Reads through RowCount and Cell are not logged.
class RecordingHost : public TLinkHost, public TDeviceRows {
public:
    QStringList calls;
    QStringList traced; // "> " sent (bold, new paragraph), "< " received
    // Borrowed, not owned. Null by default, which is the state the closed-port test relies on.
    TComPort* port = nullptr;
    // Makes BannerReceived throw, to take the link through its recovery.
    bool throwOnBanner = false;

    // Fills the cells directly instead of through SetCell, so that calls is still empty when a
    // test begins. Row 0 is the base, row 1 the one listed subscriber.
    RecordingHost()
    {
        m_cells[{0, colAddress}] = QStringLiteral("00:1A:2B:3C:4D:00");
        m_cells[{1, colAddress}] = kAddr;
        m_rows = 2;
    }

    TComPort* LinkPort() override { return port; }
    void Notify(TNoticeKind kind, const QString& text) override
    {
        // The kind is used as the index, so the names must stay in the order of the TNoticeKind
        // values, and a new kind needs its name here.
        const char* names[] = {"info", "warning", "error"};
        calls << QStringLiteral("%1: %2").arg(QLatin1String(names[kind]), text);
    }
    void ReturnToPortStep(bool processEventsFirst) override
    {
        calls << QStringLiteral("port step %1").arg(processEventsFirst);
    }
    void Traced(const QString& text, bool newParagraph, bool bold) override
    {
        // Only a text that is both bold and a new paragraph counts as sent. The brackets matter: +
        // binds tighter than ?:, so without them the text would be added to the second marker
        // only.
        traced << (newParagraph && bold ? QStringLiteral("> ") : QStringLiteral("< ")) + text;
    }
    void BannerReceived(const QString& text) override
    {
        // No space after the word: the link's text brings its own leading space, as the expected
        // "banner Устройство: ..." shows.
        calls << QStringLiteral("banner") + text;
        // Thrown after the call is logged, so the banner entry comes before whatever the recovery
        // adds.
        if (throwOnBanner)
            throw EComPort(QStringLiteral("gone"));
    }
    void LineFormatReported(int dataBits, int stopBits, int parity) override
    {
        calls << QStringLiteral("format %1 %2 %3").arg(dataBits).arg(stopBits).arg(parity);
    }
    void NetworkSearchEnded() override { calls << QStringLiteral("search ended"); }
    void NetworkStateReported(bool mapped) override
    {
        calls << QStringLiteral("mapped %1").arg(mapped);
    }
    void SubscriberLevel(int row, std::optional<int> levelDb) override
    {
        // An absent level is logged as "none", which keeps it apart from a level of 0.
        calls << QStringLiteral("level %1 %2")
                     .arg(row)
                     .arg(levelDb ? QString::number(*levelDb) : QStringLiteral("none"));
    }
    TDeviceRows* DeviceRows() override { return this; }
    void SetSignalReplyReceived(bool on) override
    {
        calls << QStringLiteral("reply flag %1").arg(on);
    }

    int RowCount() const override { return m_rows; }
    // The table only grows: with 2 rows, row 4 makes it 5, while row 1 leaves it at 2. Every row
    // is accepted.
    bool EnsureRow(int row) override
    {
        calls << QStringLiteral("row %1").arg(row);
        m_rows = qMax(m_rows, row + 1);
        return true;
    }
    // A cell never written reads as an empty string.
    QString Cell(int row, int column) const override { return m_cells.value({row, column}); }
    void SetCell(int row, int column, const QString& text) override
    {
        calls << QStringLiteral("cell %1 %2 %3").arg(row).arg(column).arg(text);
        // Writing also extends the table, so the link may fill row 3 without calling EnsureRow
        // first; RowCount is then 4.
        m_rows = qMax(m_rows, row + 1);
        m_cells[{row, column}] = text;
    }

private:
    // Keyed by row, then column.
    QMap<QPair<int, int>, QString> m_cells;
    int m_rows = 0;
};

} // namespace

class TestLinkCore : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingHost> host;

private slots:
    void init()
    {
        // A failed comparison returns from its test at once and can leave a command pending or
        // half a line buffered; the next test, or the next data row, must not inherit it.
        PendingCommand = ckNone;
        RxLineBuffer.Clear();
        host = std::make_unique<RecordingHost>();
        SetLinkHost(host.get());
    }
    void cleanup()
    {
        // Unregistered first, so the link never holds a pointer to a destroyed host.
        SetLinkHost(nullptr);
        host.reset();
    }

    // Each received line acts only for its pending kind, completes the
    // command it ends, and reaches the front end as these calls in this order.
    void replyEffects_data()
    {
        // Where "after" equals "pending" the line must not finish the command; an empty "calls"
        // means the host must hear nothing.
        QTest::addColumn<TCommandKind>("pending");
        QTest::addColumn<QString>("line");
        QTest::addColumn<TCommandKind>("after");
        QTest::addColumn<QStringList>("calls");

        const QString banner = QStringLiteral("Zarit-540 v2.1");
        QTest::newRow("banner identifies")
            << ckVersion << banner << ckNone << QStringList{"banner Устройство: Zarit-540 v2.1"};
        QTest::newRow("banner trimmed") << ckVersion << "  " + banner + " " << ckNone
                                        << QStringList{"banner Устройство: Zarit-540 v2.1"};
        QTest::newRow("banner unasked") << ckNone << banner << ckNone << QStringList{};
        QTest::newRow("banner during ping") << ckPing << banner << ckPing << QStringList{};
        // The reply gives data bits, parity, stop bits, but the host gets data bits, stop bits,
        // parity: "7 EVEN 2" becomes 7 2 2, the last 2 standing for EVEN. ODD gives 1 in the next
        // row.
        QTest::newRow("pong reports the format")
            << ckPing << "PONG 7 EVEN 2" << ckNone << QStringList{"format 7 2 2"};
        QTest::newRow("pong odd") << ckPing << "PONG 8 ODD 1" << ckNone
                                  << QStringList{"format 8 1 1"};
        QTest::newRow("pong unasked") << ckNone << "PONG 8 NONE 1" << ckNone << QStringList{};
        QTest::newRow("line mode confirmed")
            << ckSetLineParams << "SET_COMM_PAR_OK" << ckNone << QStringList{};
        // The base's own address goes to row 0 with "-" as its number. The search stays pending,
        // since only "End." finishes it.
        QTest::newRow("my address")
            << ckNetSearch << "My address is " + kAddr << ckNetSearch
            << QStringList{"cell 0 0 -", "cell 0 1 " + kAddr, "cell 0 2 База"};
        // The number is used twice: as the row index 3 and, with its leading zero, as the text
        // "03". The state cell is written empty until a link state arrives.
        QTest::newRow("device found")
            << ckNetSearch << DeviceLine("03", kAddr) << ckNetSearch
            << QStringList{"cell 3 0 03", "cell 3 1 " + kAddr, "cell 3 2 Абонент", "cell 3 3 "};
        QTest::newRow("device unasked")
            << ckNetState << DeviceLine("03", kAddr) << ckNetState << QStringList{};
        QTest::newRow("link state") << ckNetSearch << "LNK_NOT_VISIBLE 02" << ckNetSearch
                                    << QStringList{"cell 2 3 нет связи"};
        QTest::newRow("search ended")
            << ckNetSearch << "End." << ckNone << QStringList{"search ended"};
        QTest::newRow("end unasked") << ckAddressTable << "End." << ckAddressTable << QStringList{};
        // The address is written before the other cells. Number 00 is shown as "-", and the base
        // also gets "-" as its state; the subscriber row below writes no state at all.
        QTest::newRow("address table: base")
            << ckAddressTable << AddressTableLine("00", kAddr) << ckAddressTable
            << QStringList{"cell 0 1 " + kAddr, "cell 0 0 -", "cell 0 2 База", "cell 0 3 -"};
        QTest::newRow("address table: subscriber")
            << ckAddressTable << AddressTableLine("02", kAddr) << ckAddressTable
            << QStringList{"cell 2 1 " + kAddr, "cell 2 0 02", "cell 2 2 Абонент"};
        QTest::newRow("address table ends")
            << ckAddressTable << "END_GETADT" << ckNone << QStringList{};
        // The first field is the state, the second the device. The row is ensured before the state
        // is looked at, which is why state 07 below still logs "row 2" but no cell.
        QTest::newRow("link map: link") << ckLinkMap << LinkMapLine("01", "02") << ckLinkMap
                                        << QStringList{"row 2", "cell 2 3 OK"};
        // The state may be padded with a space: " 0" is read as 0.
        QTest::newRow("link map: no link") << ckLinkMap << LinkMapLine(" 0", "04") << ckLinkMap
                                           << QStringList{"row 4", "cell 4 3 нет связи"};
        QTest::newRow("link map: other state shows nothing")
            << ckLinkMap << LinkMapLine("07", "02") << ckLinkMap << QStringList{"row 2"};
        QTest::newRow("link map ends") << ckLinkMap << "END_GETMAP" << ckNone << QStringList{};
        // Each list ends only on its own marker, so a late END_GETADT cannot cut the link map
        // short.
        QTest::newRow("end of the other list")
            << ckLinkMap << "END_GETADT" << ckLinkMap << QStringList{};
        QTest::newRow("network mapped")
            << ckNetState << "Mapped: 1" << ckNetState << QStringList{"mapped 1"};
        QTest::newRow("network not mapped")
            << ckNetState << "Mapped: 0" << ckNetState << QStringList{"mapped 0"};
        QTest::newRow("state ends") << ckNetState << "END_STATE" << ckNone << QStringList{};
        // The address is sent in lower case while the table holds capitals; finding row 1 shows
        // that the comparison ignores case.
        QTest::newRow("level of a listed subscriber")
            << ckSignal << "RSSI " + kAddr.toLower() + " -45" << ckSignal
            << QStringList{"level 1 -45", "reply flag 1"};
        // "D" in place of a number means no link, and the host gets an empty level.
        QTest::newRow("no link of a listed subscriber")
            << ckSignal << "RSSI " + kAddr + " D" << ckSignal
            << QStringList{"level 1 none", "reply flag 1"};
        // Row 0 holds exactly this address, yet no level is reported. The reply flag is set all
        // the same, as it is for the unreadable reply below.
        QTest::newRow("the base's address is never compared")
            << ckSignal << "RSSI 00:1A:2B:3C:4D:00 -45" << ckSignal << QStringList{"reply flag 1"};
        QTest::newRow("unreadable signal reply still counts")
            << ckSignal << "RSSI abc" << ckSignal << QStringList{"reply flag 1"};
        QTest::newRow("signal unasked")
            << ckNone << "RSSI " + kAddr + " -45" << ckNone << QStringList{};
        // While a version is awaited, the echoed command must not be taken for the banner.
        QTest::newRow("command echo") << ckVersion << "GETVER" << ckVersion << QStringList{};
    }
    void replyEffects()
    {
        QFETCH(TCommandKind, pending);
        QFETCH(QString, line);
        QFETCH(TCommandKind, after);
        QFETCH(QStringList, calls);

        PendingCommand = pending;
        // Cut in two, the CR apart from its LF: only the whole line acts.
        const QByteArray wire = ToWire(line) + "\r\n";
        ProcessReceived(wire.left(wire.size() - 1));
        QCOMPARE(host->calls, QStringList{});
        ProcessReceived(wire.right(1));
        QCOMPARE(PendingCommand, after);
        QCOMPARE(host->calls, calls);
    }

    // Signal replies reach the signal history beside the host, keyed by the
    // row and its address; a reply for no row, or unasked, records nothing.
    void signalRepliesRecorded()
    {
        // The history is shared by the whole process and init does not clear it, so this test
        // empties it before and after.
        SignalHistory().Clear();
        PendingCommand = ckSignal;
        // Two complete lines in one chunk: both must be handled, in order.
        ProcessReceived(ToWire("RSSI " + kAddr + " -45\r\nRSSI " + kAddr + " D\r\n"));
        ProcessReceived(ToWire(QStringLiteral("RSSI 00:1A:2B:3C:4D:77 -10\r\n")));
        PendingCommand = ckNone;
        ProcessReceived(ToWire("RSSI " + kAddr + " -5\r\n"));
        QCOMPARE(SignalHistory().SubscriberCount(), 1);
        // Index 0 is the first subscriber recorded, not a table row; its table row is 1, as
        // checked below.
        const std::deque<TSignalSample>& samples = SignalHistory().Samples(0);
        QCOMPARE(int(samples.size()), 2);
        QCOMPARE(samples[0].status, TSignalStatus::Ok);
        QCOMPARE(samples[0].level, -45);
        QCOMPARE(samples[1].status, TSignalStatus::NoLink);
        QCOMPARE(SignalHistory().Stats(0).row, 1);
        QCOMPARE(SignalHistory().Stats(0).address, kAddr);
        SignalHistory().Clear();
    }

    // A host that fails while taking the banner (its port gone) gets the
    // failure recovery: the error notice, then its half of the recovery.
    void bannerHostFailure()
    {
        host->throwOnBanner = true;
        PendingCommand = ckVersion;
        // The host's EComPort must be caught inside ProcessReceived. Its message "gone" ends up
        // after the line break of the notice.
        ProcessReceived("Zarit-540\r\n");
        QCOMPARE(host->calls,
                 (QStringList{"banner Устройство: Zarit-540",
                              "error: Ошибка обращения к COM-порту.\r\ngone", "port step 1"}));
        QCOMPARE(PendingCommand, ckNone);
    }

    // Without a port the engine refuses before anything is traced or sent;
    // only an unquiet call tells the host.
    void noPortIsClosed_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("nobody registered") << false << false << QStringList{};
        QTest::newRow("host without a port")
            << true << false << QStringList{"info: COM-порт закрыт"};
        QTest::newRow("quiet") << true << true << QStringList{};
    }
    void noPortIsClosed()
    {
        QFETCH(bool, registered);
        QFETCH(bool, quiet);
        QFETCH(QStringList, calls);
        // The host object stays alive though unregistered, so its empty log can still be compared.
        if (!registered)
            SetLinkHost(nullptr);
        QCOMPARE(SendCommand(QStringLiteral("GETVER"), ckVersion, 1000, quiet), crPortClosed);
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(host->calls, calls);
    }

    // The whole round on a real port against the emulated base: the command
    // and the reply traced, the banner taken, the command done; then the
    // device goes away and the next command ends in the recovery.
    void roundTripAndFailure()
    {
        // Declared before the port, so the port is destroyed first.
        emu::PtyEmulator emulator;
        QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
        TComPort port;
        port.Port = emulator.slavePath();
        // Received bytes reach the link only through this handler, so it is set before the port is
        // opened.
        port.OnRxChar = [&port](int count) { ReceiveFromPort(&port, count); };
        port.Open();
        host->port = &port;

        QCOMPARE(SendCommand(QStringLiteral("GETVER"), ckVersion, 3000, false), crDone);
        QCOMPARE(host->traced.size(), 2);
        QCOMPARE(host->traced[0], QStringLiteral("> GETVER"));
        // mid(2) strips the "< " marker, leaving the banner as received; the emulator's version
        // text need not be repeated here.
        QCOMPARE(host->calls, QStringList{"banner Устройство: " + host->traced[1].mid(2)});
        QCOMPARE(emulator.commandLog().size(), 1);
        QCOMPARE(emulator.commandLog()[0].text, QByteArray("GETVER"));

        emulator.unplug();
        // Drops the first command's entries, so that first() and last() below belong to the
        // recovery.
        host->calls.clear();
        QCOMPARE(SendCommand(QStringLiteral("STATE"), ckNetState, 1000, false), crPortClosed);
        QVERIFY(!host->calls.isEmpty());
        // Only the start is compared, because the rest is the error's own text.
        QVERIFY(host->calls.first().startsWith("error: Ошибка обращения к COM-порту.\r\n"));
        QCOMPARE(host->calls.last(), QStringLiteral("port step 1"));
        QVERIFY(!port.Connected());
        QCOMPARE(PendingCommand, ckNone);
        // The port ends with this function, but the host lives on until cleanup.
        host->port = nullptr;
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;
    // Set before the application object and the tests exist, so that settings are looked up in the
    // temporary directory and not in the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    TestLinkCore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_link_core.moc"
