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
#include "link/uSession.h"
#include "ops/uLineSweep.h"
#include "ops/uStepOps.h"
#include "platform/CPort.h"
#include "signal/uSignalHistory.h"
#include "signal/uThRSSI.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <memory>

// Lets QVariant carry TCommandKind, which QTest::addColumn and QFETCH in replyEffects rely on. The
// other enums of this test cross their data tables as int and are cast on both sides, so they need
// no such declaration.
Q_DECLARE_METATYPE(TCommandKind)

namespace {

// init() writes this address into row 1 of the session's device table, so a signal reply naming it
// is expected back as "level 1 ...".
const QString kAddr = QStringLiteral("00:1A:2B:3C:4D:01"); // row 1 of the table

// Turns each call into one line of text, so a test can compare content and order with a single
// list comparison. The trace goes to a list of its own, which keeps sent and received text out of
// the expected effects in calls.
class RecordingHost : public TLinkHost {
public:
    QStringList calls;
    QStringList traced; // "> " sent (bold, new paragraph), "< " received
    TComPort* port = nullptr;
    bool throwOnBanner = false;
    ThRSSI* thread = nullptr;

    TComPort* LinkPort() override { return port; }
    void Notify(TNoticeKind kind, const QString& text) override
    {
        // Indexed by the value of kind, so the names must stand in the order of the TNoticeKind
        // values, starting from 0. A new kind needs its name here, and notices() needs its prefix.
        const char* names[] = {"info", "warning", "error"};
        calls << QStringLiteral("%1: %2").arg(QLatin1String(names[kind]), text);
    }
    void ReturnToPortStep(bool processEventsFirst) override
    {
        // The bool is formatted as a number, so true reads "port step 1" in the expected lists.
        // The same holds for "mapped 1" and "reply flag 0".
        calls << QStringLiteral("port step %1").arg(processEventsFirst);
    }
    void Traced(const QString& text, bool newParagraph, bool bold) override
    {
        // A text counts as sent when it is both bold and a new paragraph; with one of the two
        // missing it is noted as received.
        traced << (newParagraph && bold ? QStringLiteral("> ") : QStringLiteral("< ")) + text;
    }
    void BannerReceived(const QString& banner) override
    {
        // Noted before the throw below, so bannerHostFailure sees the banner as the first entry,
        // ahead of the error notice.
        calls << QStringLiteral("banner ") + banner;
        if (throwOnBanner)
            throw EComPort(QStringLiteral("gone"));
    }
    void NetworkSearchEnded() override { calls << QStringLiteral("search ended"); }
    void NetworkStateReported(bool mapped) override
    {
        calls << QStringLiteral("mapped %1").arg(mapped);
    }
    void SubscriberLevel(int row, std::optional<int> levelDb) override
    {
        // An empty level, the "D" reply of a subscriber without link, is written as "none", which
        // keeps it apart from a level of 0.
        calls << QStringLiteral("level %1 %2")
                     .arg(row)
                     .arg(levelDb ? QString::number(*levelDb) : QStringLiteral("none"));
    }
    void DeviceRowChanged(int row, const QStringList& cells) override
    {
        // The cells are number, address, role and link state joined by bars. A row of which just
        // the state is known therefore reads "row 2: |||OK". recordedRows() joins in the same way,
        // so the two texts can be compared directly.
        calls << QStringLiteral("row %1: %2").arg(row).arg(cells.join(QLatin1Char('|')));
    }
    void DeviceRowsCleared() override { calls << QStringLiteral("cleared"); }
    void SetSignalReplyReceived(bool on) override
    {
        calls << QStringLiteral("reply flag %1").arg(on);
    }
    ThRSSI* SignalThread() const override { return thread; }
    void SetSignalThread(ThRSSI* t) override { thread = t; }
};

// "19200 8N1" for a mode, and back.
QString modeText(const TLineMode& m)
{
    // The text is a short form: a parity other than odd or even prints as N. Likewise, data bits
    // other than dbSeven print as 8 and stop bits other than sbTwoStopBits print as 1.
    const char parity = m.parity == prOdd ? 'O' : m.parity == prEven ? 'E' : 'N';
    return QStringLiteral("%1 %2%3%4")
        .arg(BaudRateToInt(m.baud))
        .arg(m.dataBits == dbSeven ? 7 : 8)
        .arg(QLatin1Char(parity))
        .arg(m.stopBits == sbTwoStopBits ? 2 : 1);
}

// Takes exactly the form modeText() writes: "19200 8N1" splits into "19200" and "8N1", whose three
// characters give data bits, parity and stop bits. The second part must be present with its three
// characters, because they are read by index. The braces fill TLineMode by position, so the order
// follows its fields.
TLineMode modeOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    const QString f = parts.value(1);
    return {IntToBaudRate(parts.value(0).toInt()), 0, f[0] == QLatin1Char('7') ? dbSeven : dbEight,
            f[2] == QLatin1Char('2') ? sbTwoStopBits : sbOneStopBit,
            f[1] == QLatin1Char('O')   ? prOdd
            : f[1] == QLatin1Char('E') ? prEven
                                       : prNone};
}

// The sweep's view: notes each try and the end, stops or asks to stop at a try.
class RecordingView : public StepOps::TSweepView {
public:
    // Tries are numbered from 1, so the default 0 never matches and the sweep runs undisturbed.
    // The same holds for abortAt.
    int stopAt = 0;  // Trying returns false at this try
    int abortAt = 0; // the stop button is pressed during this try
    QStringList tries;
    QString ended;

    bool Trying(const TLineMode& mode, int number, int total) override
    {
        // Noted before either kind of stop takes effect, so the try at which the sweep is stopped
        // is still counted in tries.
        tries << QStringLiteral("%1/%2 %3").arg(number).arg(total).arg(modeText(mode));
        // Sets the shared flag and still lets the try go ahead, as a button pressed in the middle
        // of one would. The sweep has to notice the flag by itself, which is a different path from
        // the refusal returned below.
        if (number == abortAt)
            AbortSearch = true;
        return number != stopAt;
    }
    void Ended(bool found, const TLineMode& mode) override
    {
        // ended stays empty unless the sweep makes this call. The Stopped and PortLost rows expect
        // the empty string, which checks that neither outcome reports an end.
        ended = (found ? QStringLiteral("found ") : QStringLiteral("not found ")) + modeText(mode);
    }
};

// Picks the notices out of the recorded calls and keeps their order, so a test can check what the
// user is told apart from the row and banner calls around it.
QStringList notices(const QStringList& calls)
{
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith("info: ") || c.startsWith("warning: ") || c.startsWith("error: "))
            out << c;
    return out;
}

// Reads the table held by the session, not what the host was told. Comparing the two sides shows
// whether the front end and the record agree.
QStringList recordedRows()
{
    QStringList out;
    for (const QStringList& r : Session().devices.Rows())
        out << r.join(QLatin1Char('|'));
    return out;
}

} // namespace

// The engine keeps its state in globals: PendingCommand, RxLineBuffer, Session(), AbortSearch and
// the registered host. Qt Test runs init() and cleanup() around each data row, and these two keep
// one row's state from reaching the next. openBase() adds the emulated base and the port for the
// tests that need a real exchange.
class TestLinkCore : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingHost> host;
    // Declared before the port, so that the port is also destroyed first if the members go down
    // with the test object, the order cleanup() follows.
    std::unique_ptr<emu::PtyEmulator> emulator;
    std::unique_ptr<TComPort> port;

    // The emulated base on a pseudo-terminal and the port open at 4800 7E2,
    // the base's mode; then the script: "silent", "no pong" (PING goes
    // unanswered), "pong <reply>", "mode <baud> <data> <parity> <stop>",
    // "mapped", "subscribers <n>", "unlinked <row>", "search <ms>",
    // "reconf base only"; "busy" (another command pending), "closed" (the
    // port closed again).
    void openBase(const QStringList& script)
    {
        // The emulator has to run before the port is set up, because the path of its slave side is
        // the port's name.
        emulator = std::make_unique<emu::PtyEmulator>();
        QVERIFY2(emulator->start(), qPrintable(emulator->errorString()));
        port = std::make_unique<TComPort>();
        port->Port = emulator->slavePath();
        TComPort* p = port.get();
        // Installed before Open(), so that no character can arrive without a receiver. The lambda
        // holds a plain pointer, valid as long as the port that owns the handler.
        port->OnRxChar = [p](int count) { ReceiveFromPort(p, count); };
        port->Open();
        host->port = p;
        // A working copy: the script steps edit this list, and it goes to the emulator once, after
        // the loop. "subscribers <n>" replaces the whole list, so an "unlinked <row>" step has to
        // come after it.
        QList<emu::Subscriber> subs = emulator->model().subscribers();
        for (const QString& step : script) {
            const QStringList w = step.split(QLatin1Char(' '));
            if (step == "silent")
                emulator->setSilent(true);
            else if (step == "no pong")
                emulator->setScriptedReply("PING", QByteArray());
            else if (w[0] == "pong")
                emulator->setScriptedReply("PING", step.mid(5).toLatin1() + "\r\n");
            else if (w[0] == "mode")
                emulator->setMode({w[1].toInt(), w[2].toInt(),
                                   w[3] == "O"   ? emu::Parity::Odd
                                   : w[3] == "E" ? emu::Parity::Even
                                                 : emu::Parity::None,
                                   w[4].toInt()});
            else if (step == "mapped")
                emulator->setMapped(true);
            else if (w[0] == "subscribers")
                subs = emu::DeviceModel::sampleSubscribers(w[1].toInt());
            else if (w[0] == "unlinked")
                subs[w[1].toInt() - 1].linked = false;
            else if (w[0] == "search")
                emulator->setSearchTimeMs(w[1].toInt());
            else if (step == "reconf base only")
                emulator->setScriptedReply("RECONF", emulator->model().answer("RECONF").first());
            else if (step == "busy")
                PendingCommand = ckLinkMap;
            else if (step == "closed")
                port->Close();
            else
                QFAIL(qPrintable("unknown script step " + step));
        }
        emulator->setSubscribers(subs);
    }
    // What the base was asked, in order.
    QStringList commands() const
    {
        QStringList out;
        for (const emu::SeenCommand& c : emulator->commandLog())
            out << QString::fromLatin1(c.text);
        return out;
    }

private slots:
    // Session().Clear() leaves no device rows, so two are put back: the base in row 0 and one
    // subscriber in row 1. The signal reply rows depend on both. The host starts without a port;
    // openBase() gives it one.
    void init()
    {
        PendingCommand = ckNone;
        // A partial line left over from an earlier row would otherwise be joined to the first
        // bytes of this one.
        RxLineBuffer.Clear();
        Session().Clear();
        Session().devices.SetCell(0, TDeviceRows::colAddress, QStringLiteral("00:1A:2B:3C:4D:00"));
        Session().devices.SetCell(1, TDeviceRows::colAddress, kAddr);
        host = std::make_unique<RecordingHost>();
        // The link gets a plain pointer while the test keeps ownership, so cleanup() must take the
        // host off before destroying it.
        SetLinkHost(host.get());
    }
    // Goes from the users to the used: first the polling threads, then the host's pointer to the
    // port, the port, the emulator behind it, and last the host itself once it is no longer
    // registered. Another order would leave something holding a pointer to a destroyed object.
    void cleanup()
    {
        ThRSSI::StopAllForShutdown();
        PendingCommand = ckNone;
        // Raised so that a search still under way gives up. init() does not lower it again.
        AbortSearch = true;
        if (host)
            host->port = nullptr;
        port.reset();
        emulator.reset();
        SetLinkHost(nullptr);
        host.reset();
    }

    // Each received line acts only for its pending kind, completes the
    // command it ends, and reaches the front end as these calls in this order.
    void replyEffects_data()
    {
        // pending is the command under way when the line arrives, and after is what is left of it.
        // Equal values mean the line did not end the command: a found device leaves ckNetSearch
        // standing, while "End." turns it into ckNone.
        QTest::addColumn<TCommandKind>("pending");
        QTest::addColumn<QString>("line");
        QTest::addColumn<TCommandKind>("after");
        QTest::addColumn<QStringList>("calls");

        const QString banner = QStringLiteral("Zarit-540 v2.1");
        QTest::newRow("banner identifies")
            << ckVersion << banner << ckNone << QStringList{"banner Zarit-540 v2.1"};
        QTest::newRow("banner trimmed")
            << ckVersion << "  " + banner + " " << ckNone << QStringList{"banner Zarit-540 v2.1"};
        QTest::newRow("banner unasked") << ckNone << banner << ckNone << QStringList{};
        QTest::newRow("banner during ping") << ckPing << banner << ckPing << QStringList{};
        QTest::newRow("pong reports the format")
            << ckPing << "PONG 7 EVEN 2" << ckNone << QStringList{};
        QTest::newRow("pong odd") << ckPing << "PONG 8 ODD 1" << ckNone << QStringList{};
        QTest::newRow("pong unasked") << ckNone << "PONG 8 NONE 1" << ckNone << QStringList{};
        QTest::newRow("line mode confirmed")
            << ckSetLineParams << "SET_COMM_PAR_OK" << ckNone << QStringList{};
        // Base rows carry "-" in place of a number. During a search the state cell stays empty,
        // while the address table also puts "-" there.
        QTest::newRow("my address") << ckNetSearch << "My address is " + kAddr << ckNetSearch
                                    << QStringList{"row 0: -|" + kAddr + "|База|"};
        QTest::newRow("device found") << ckNetSearch << DeviceLine("03", kAddr) << ckNetSearch
                                      << QStringList{"row 3: 03|" + kAddr + "|Абонент|"};
        QTest::newRow("device unasked")
            << ckNetState << DeviceLine("03", kAddr) << ckNetState << QStringList{};
        // Row 2 is not among the rows set by init(), so it comes into being with nothing but its
        // state; the number, address and role cells stay empty.
        QTest::newRow("link state") << ckNetSearch << "LNK_NOT_VISIBLE 02" << ckNetSearch
                                    << QStringList{"row 2: |||нет связи"};
        QTest::newRow("search ended")
            << ckNetSearch << "End." << ckNone << QStringList{"search ended"};
        QTest::newRow("end unasked") << ckAddressTable << "End." << ckAddressTable << QStringList{};
        QTest::newRow("address table: base")
            << ckAddressTable << AddressTableLine("00", kAddr) << ckAddressTable
            << QStringList{"row 0: -|" + kAddr + "|База|-"};
        QTest::newRow("address table: subscriber")
            << ckAddressTable << AddressTableLine("02", kAddr) << ckAddressTable
            << QStringList{"row 2: 02|" + kAddr + "|Абонент|"};
        QTest::newRow("address table ends")
            << ckAddressTable << "END_GETADT" << ckNone << QStringList{};
        // The first argument is the state and the second the row: "01" for row 2 gives OK, " 0"
        // for row 4 gives the no-link text. A state such as "07" leaves the cell empty, yet the
        // row is still reported.
        QTest::newRow("link map: link")
            << ckLinkMap << LinkMapLine("01", "02") << ckLinkMap << QStringList{"row 2: |||OK"};
        QTest::newRow("link map: no link") << ckLinkMap << LinkMapLine(" 0", "04") << ckLinkMap
                                           << QStringList{"row 4: |||нет связи"};
        QTest::newRow("link map: other state shows nothing")
            << ckLinkMap << LinkMapLine("07", "02") << ckLinkMap << QStringList{"row 2: |||"};
        QTest::newRow("link map ends") << ckLinkMap << "END_GETMAP" << ckNone << QStringList{};
        QTest::newRow("end of the other list")
            << ckLinkMap << "END_GETADT" << ckLinkMap << QStringList{};
        QTest::newRow("network mapped")
            << ckNetState << "Mapped: 1" << ckNetState << QStringList{"mapped 1"};
        QTest::newRow("network not mapped")
            << ckNetState << "Mapped: 0" << ckNetState << QStringList{"mapped 0"};
        QTest::newRow("state ends") << ckNetState << "END_STATE" << ckNone << QStringList{};
        // The reply is in lower case and the table in upper case, so this row also checks that
        // addresses match regardless of case. The level must come before the reply flag.
        QTest::newRow("level of a listed subscriber")
            << ckSignal << "RSSI " + kAddr.toLower() + " -45" << ckSignal
            << QStringList{"level 1 -45", "reply flag 1"};
        QTest::newRow("no link of a listed subscriber")
            << ckSignal << "RSSI " + kAddr + " D" << ckSignal
            << QStringList{"level 1 none", "reply flag 1"};
        // This address does stand in row 0, so the missing "level 0" call shows that row 0 is left
        // out of the match. The reply flag is still set, as it is for a reply that cannot be read.
        QTest::newRow("the base's address is never compared")
            << ckSignal << "RSSI 00:1A:2B:3C:4D:00 -45" << ckSignal << QStringList{"reply flag 1"};
        QTest::newRow("unreadable signal reply still counts")
            << ckSignal << "RSSI abc" << ckSignal << QStringList{"reply flag 1"};
        QTest::newRow("signal unasked")
            << ckNone << "RSSI " + kAddr + " -45" << ckNone << QStringList{};
        // The command's own text coming back must not be taken for the banner, or the base would
        // be identified by an echo.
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
        // init() does not touch the signal history, so this test empties it at both ends.
        SignalHistory().Clear();
        PendingCommand = ckSignal;
        // Two replies in one block of bytes: both lines must be handled, in order, and give the
        // two samples checked below.
        ProcessReceived(ToWire("RSSI " + kAddr + " -45\r\nRSSI " + kAddr + " D\r\n"));
        // No row holds this address, so it must not add a second subscriber to the history.
        ProcessReceived(ToWire(QStringLiteral("RSSI 00:1A:2B:3C:4D:77 -10\r\n")));
        PendingCommand = ckNone;
        ProcessReceived(ToWire("RSSI " + kAddr + " -5\r\n"));
        QCOMPARE(SignalHistory().SubscriberCount(), 1);
        // Index 0 is the first subscriber in the history, not a table row; the row, 1, is kept in
        // its Stats. The reference points into the history, so it must not be used after the
        // Clear() below.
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
        ProcessReceived("Zarit-540\r\n");
        // The exception's own text follows the fixed message after a line break. The command must
        // also be over, or the next one would be refused as busy.
        QCOMPARE(host->calls,
                 (QStringList{"banner Zarit-540", "error: Ошибка обращения к COM-порту.\r\ngone",
                              "port step 1"}));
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
        // Just the registration is dropped; the host object stays, so its empty list of calls can
        // still be compared.
        if (!registered)
            SetLinkHost(nullptr);
        QCOMPARE(SendCommand(QStringLiteral("GETVER"), ckVersion, 1000, quiet), crPortClosed);
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(host->calls, calls);
    }

    // Opening the port asks the version: the banner identifies the base at
    // once; the request is quiet, whatever becomes of it.
    void identifyBase_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("foundBy");
        QTest::newRow("banner at once")
            << QStringList{} << int(crDone) << int(TBaseFoundBy::AtOnce);
        QTest::newRow("silent base")
            << QStringList{"silent"} << int(crTimedOut) << int(TBaseFoundBy::NotFound);
        QTest::newRow("port closed")
            << QStringList{"closed"} << int(crPortClosed) << int(TBaseFoundBy::NotFound);
    }
    void identifyBase()
    {
        QFETCH(QStringList, script);
        QFETCH(int, result);
        QFETCH(int, foundBy);
        openBase(script);
        // A stale banner that must not survive: the silent and closed rows expect it to be empty
        // afterwards, even though no new one arrived.
        Session().banner = QStringLiteral("from an earlier opening");
        QCOMPARE(int(StepOps::IdentifyBase()), result);
        QCOMPARE(int(Session().foundBy), foundBy);
        // The expected banner comes from the emulator's model, so the test does not depend on its
        // wording. In the failing rows an empty one also means that no call to the host is
        // expected.
        const QString banner =
            result == crDone ? QString::fromLatin1(emulator->model().banner()) : QString();
        QCOMPARE(Session().banner, banner);
        QCOMPARE(host->calls, banner.isEmpty() ? QStringList{} : QStringList{"banner " + banner});
        QCOMPARE(PendingCommand, ckNone);
    }

    // The sweep tries each mode in turn from 8N1 at 4800; the base's PONG
    // names the format, the baud rate is the one tried. Unanswered, the port
    // goes back to its mode; stopped by the view or a lost port, it stays.
    void sweepLineModes_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("abortAt");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("portMode");
        QTest::addColumn<QString>("ended");
        using O = StepOps::TSweepOutcome;
        // The base is set to 4800 8N1, the sweep's starting mode, so one try is enough. A base at
        // 9600 8N1 is met at the second try, which shows that the baud rate changes while the
        // format stays.
        QTest::newRow("answers at the first try")
            << QStringList{"mode 4800 8 N 1"} << 0 << 0 << int(O::Found) << 1 << "4800 8N1"
            << "found 4800 8N1";
        QTest::newRow("the baud rate that answered")
            << QStringList{"mode 9600 8 N 1"} << 0 << 0 << int(O::Found) << 2 << "9600 8N1"
            << "found 9600 8N1";
        // The base answers at 8N1 but names 7 EVEN 2, so the port ends at 4800 7E2: the rate from
        // the try, the format from the reply. With "5 ODD 2" the tried 8 data bits stay and the
        // result is 4800 8O2.
        QTest::newRow("the format the PONG reported")
            << QStringList{"mode 4800 8 N 1", "pong PONG 7 EVEN 2"} << 0 << 0 << int(O::Found) << 1
            << "4800 7E2"
            << "found 4800 7E2";
        QTest::newRow("5 data bits keep the tried ones")
            << QStringList{"mode 4800 8 N 1", "pong PONG 5 ODD 2"} << 0 << 0 << int(O::Found) << 1
            << "4800 8O2"
            << "found 4800 8O2";
        // The button is pressed in try 2, and the sweep then ends as a normal failure: Ended is
        // called and the port returns to 4800 7E2, the mode openBase() gave it.
        QTest::newRow("stop button: the port back as it was")
            << QStringList{"silent"} << 2 << 0 << int(O::NotFound) << 2 << "4800 7E2"
            << "not found 4800 7E2";
        // The view refuses try 2 before the port is switched to it, so the port still holds the
        // mode of try 1, 4800 8N1. Nothing is restored and Ended is not called.
        QTest::newRow("the view stops it")
            << QStringList{"silent"} << 0 << 2 << int(O::Stopped) << 2 << "4800 8N1" << QString();
        // The loss shows up in the first try, after the view was told of it, hence one try. The
        // mode read from the closed port is still the 4800 7E2 it had before.
        QTest::newRow("port closed")
            << QStringList{"closed"} << 0 << 0 << int(O::PortLost) << 1 << "4800 7E2" << QString();
    }
    void sweepLineModes()
    {
        QFETCH(QStringList, script);
        QFETCH(int, abortAt);
        QFETCH(int, stopAt);
        QFETCH(int, outcome);
        QFETCH(int, tries);
        QFETCH(QString, portMode);
        QFETCH(QString, ended);
        openBase(script);
        Session().IdentificationStarted();
        RecordingView view;
        view.abortAt = abortAt;
        view.stopAt = stopAt;

        const StepOps::TSweepResult r = StepOps::SweepLineModes(*port, view);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(view.tries.size(), tries);
        QCOMPARE(view.tries.first(), QStringLiteral("1/84 4800 8N1"));
        QCOMPARE(view.ended, ended);
        QCOMPARE(modeText(LineModeOf(*port)), portMode);
        QCOMPARE(port->Connected(), outcome != int(StepOps::TSweepOutcome::PortLost));
        const bool found = outcome == int(StepOps::TSweepOutcome::Found);
        // The session may remember a search mode just when something was found, since a later
        // banner is credited to the search on that basis, as versionAfterSweep shows.
        QCOMPARE(Session().searchMode.has_value(), found);
        if (found) {
            QCOMPARE(modeText(r.mode), portMode);
            QCOMPARE(modeText(*Session().searchMode), portMode);
        }
        // The many unanswered tries of a sweep must not each raise a timeout notice, so the list
        // has to be empty whatever the outcome.
        QCOMPARE(notices(host->calls), QStringList{});
    }

    // A banner after a successful sweep identifies the base by the search.
    void versionAfterSweep()
    {
        // The base is at 9600 8N1 and the port at 4800 7E2, so the first version request times
        // out. The sweep leaves the port in the mode it found, and the second request is answered.
        openBase({"mode 9600 8 N 1"});
        QCOMPARE(StepOps::IdentifyBase(), crTimedOut);
        RecordingView view;
        QCOMPARE(StepOps::SweepLineModes(*port, view).outcome, StepOps::TSweepOutcome::Found);
        QCOMPARE(StepOps::AskVersion(), crDone);
        QCOMPARE(Session().foundBy, TBaseFoundBy::AutoSearch);
        QCOMPARE(Session().banner, QString::fromLatin1(emulator->model().banner()));
        // The log also holds the request that went unanswered. It therefore starts with the GETVER
        // of IdentifyBase() and ends with that of AskVersion(), with the sweep's commands in
        // between.
        QCOMPARE(commands().first(), QStringLiteral("GETVER"));
        QCOMPARE(commands().last(), QStringLiteral("GETVER"));
    }

    // SET_COMM_PAR, the port follows once the base has confirmed, PING checks.
    void writeLineMode_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("check"); // -1: nothing recorded as written
        QTest::addColumn<QString>("portMode");
        QTest::addColumn<QStringList>("notices");
        using O = StepOps::TWriteOutcome;
        // Once the base has confirmed, the port moves to 19200 8N1 and stays there even if PING
        // goes unanswered; that is recorded as NoAnswer. Without the confirmation the port keeps
        // 4800 7E2 and nothing is recorded as written.
        QTest::newRow("confirmed") << QStringList{} << int(O::Confirmed) << int(crDone)
                                   << int(TLineCheck::Confirmed) << "19200 8N1" << QStringList{};
        QTest::newRow("confirmed, no PONG")
            << QStringList{"no pong"} << int(O::ConfirmedNoPong) << int(crTimedOut)
            << int(TLineCheck::NoAnswer) << "19200 8N1" << QStringList{};
        QTest::newRow("not confirmed")
            << QStringList{"silent"} << int(O::NotConfirmed) << int(crTimedOut) << -1 << "4800 7E2"
            << QStringList{"warning: Операция завершена по тайм-ауту"};
        QTest::newRow("busy") << QStringList{"busy"} << int(O::NotSent) << int(crBusy) << -1
                              << "4800 7E2"
                              << QStringList{"info: Выполняется обработка предыдущей команды"};
        QTest::newRow("port closed")
            << QStringList{"closed"} << int(O::NotSent) << int(crPortClosed) << -1 << "4800 7E2"
            << QStringList{"info: COM-порт закрыт"};
    }
    void writeLineMode()
    {
        QFETCH(QStringList, script);
        QFETCH(int, outcome);
        QFETCH(int, result);
        QFETCH(int, check);
        QFETCH(QString, portMode);
        QFETCH(QStringList, notices);
        openBase(script);
        const StepOps::TWriteResult w = StepOps::WriteLineMode(
            *port, modeOf("19200 8N1"), QStringLiteral("Протокол \"Зарит\""));
        QCOMPARE(int(w.outcome), outcome);
        QCOMPARE(int(w.result), result);
        // Data and stop bits go out as three digits, 8 as "008" and 1 as "001", and the command
        // ends with a blank. The same text is looked for in the base's log below.
        QCOMPARE(w.command, QStringLiteral("SET_COMM_PAR 19200 008 NONE 001 "));
        QCOMPARE(modeText(LineModeOf(*port)), portMode);
        // The fetched variable has the same name and hides the function, hence the leading colons.
        QCOMPARE(::notices(host->calls), notices);
        QCOMPARE(Session().written.has_value(), check >= 0);
        if (check >= 0) {
            QCOMPARE(int(Session().written->check), check);
            QCOMPARE(modeText(Session().written->mode), QStringLiteral("19200 8N1"));
            QCOMPARE(Session().written->templateName, QStringLiteral("Протокол \"Зарит\""));
            QCOMPARE(commands(), (QStringList{w.command, "PING"}));
        }
        PendingCommand = ckNone;
    }

    void readNetworkState_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("mapped"); // -1: none reported
        QTest::newRow("mapped") << QStringList{"mapped"} << int(crDone) << 1;
        QTest::newRow("no network") << QStringList{} << int(crDone) << 0;
        QTest::newRow("silent: quiet") << QStringList{"silent"} << int(crTimedOut) << -1;
    }
    void readNetworkState()
    {
        QFETCH(QStringList, script);
        QFETCH(int, result);
        QFETCH(int, mapped);
        openBase(script);
        // With the silent base the value must become empty rather than stay true: an unanswered
        // question leaves the state unknown.
        Session().mapped = true; // from before: a new state replaces it
        const StepOps::TNetworkState st = StepOps::ReadNetworkState();
        QCOMPARE(int(st.result), result);
        QCOMPARE(st.mapped.has_value(), mapped >= 0);
        QCOMPARE(Session().mapped, st.mapped);
        if (mapped >= 0)
            QCOMPARE(int(*st.mapped), mapped);
        QCOMPARE(host->calls, mapped >= 0 ? QStringList{QStringLiteral("mapped %1").arg(mapped)}
                                          : QStringList{});
    }

    // The table emptied first, then GETADT and GETMAP fill it; a test that
    // went out is recorded, one refused before it went out is not.
    void testLinks_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("mapAsked");
        QTest::addColumn<int>("tested"); // -1 not recorded, 0 incomplete, 1 completed
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("two subscribers, one without link")
            << QStringList{"mapped", "subscribers 2", "unlinked 2"} << int(crDone) << true << 1
            << QStringList{};
        // GETADT went out, so the test is recorded as incomplete, and with no address table GETMAP
        // is not asked. In the busy row nothing went out, so nothing is recorded.
        QTest::newRow("silent") << QStringList{"silent"} << int(crTimedOut) << false << 0
                                << QStringList{"warning: Операция завершена по тайм-ауту"};
        QTest::newRow("busy") << QStringList{"busy"} << int(crBusy) << false << -1
                              << QStringList{"info: Выполняется обработка предыдущей команды"};
    }
    void testLinks()
    {
        QFETCH(QStringList, script);
        QFETCH(int, result);
        QFETCH(bool, mapAsked);
        QFETCH(int, tested);
        QFETCH(QStringList, notices);
        openBase(script);
        const StepOps::TLinkTest t = StepOps::TestLinks();
        QCOMPARE(int(t.result), result);
        QCOMPARE(t.linkMapAsked, mapAsked);
        // The front end's table is emptied before the first command is tried, so this holds for
        // the busy row as well.
        QCOMPARE(host->calls.value(0), QStringLiteral("cleared"));
        QCOMPARE(::notices(host->calls), notices);
        QCOMPARE(Session().lastTest.has_value(), tested >= 0);
        if (tested >= 0)
            QCOMPARE(int(Session().lastTest->completed), tested);
        // Stays empty unless the test completed: the rows init() put in must be gone even after a
        // timeout or a refusal. When it completed, the addresses come from the model and the
        // second subscriber is the unlinked one.
        QStringList rows;
        if (result == crDone) {
            const emu::DeviceModel m = emulator->model();
            rows << "-|" + QString::fromLatin1(m.baseAddress()) + "|База|-"
                 << "01|" + QString::fromLatin1(m.subscribers()[0].address) + "|Абонент|OK"
                 << "02|" + QString::fromLatin1(m.subscribers()[1].address) + "|Абонент|нет связи";
        }
        QCOMPARE(recordedRows(), rows);
        PendingCommand = ckNone;
    }

    void searchNetwork_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("searched"); // -1 not recorded, 0 incomplete, 1 completed
        QTest::addColumn<QStringList>("notices");
        // Four rows are the base and three subscribers. The 120000 ms are just the limit; the base
        // ends the search with "End." after about 200 ms.
        QTest::newRow("finds the network") << QStringList{"subscribers 3", "search 200"} << 120000
                                           << int(crDone) << 4 << 1 << QStringList{};
        // The base reports itself and then nothing more, so the 600 ms run out. The one row
        // received stays in the table, and the search is recorded as incomplete.
        QTest::newRow("runs out of time: the base's row kept")
            << QStringList{"reconf base only", "search 100"} << 600 << int(crTimedOut) << 1 << 0
            << QStringList{"warning: Операция завершена по тайм-ауту"};
        QTest::newRow("port closed") << QStringList{"closed"} << 120000 << int(crPortClosed) << 0
                                     << -1 << QStringList{"info: COM-порт закрыт"};
    }
    void searchNetwork()
    {
        QFETCH(QStringList, script);
        QFETCH(int, waitMs);
        QFETCH(int, result);
        QFETCH(int, rows);
        QFETCH(int, searched);
        QFETCH(QStringList, notices);
        openBase(script);
        // A leftover in a high row: if the table were not emptied, the row count would be at least
        // 6 and match none of the expected counts.
        Session().devices.SetCell(5, TDeviceRows::colAddress, QStringLiteral("from before"));
        QCOMPARE(int(StepOps::SearchNetwork(quint32(waitMs))), result);
        QCOMPARE(host->calls.value(0), QStringLiteral("cleared"));
        QCOMPARE(::notices(host->calls), notices);
        QCOMPARE(host->calls.contains("search ended"), result == crDone);
        QCOMPARE(Session().devices.RowCount(), rows);
        // A completed search means that there is a network. After a timeout or a closed port the
        // state is unknown, not false.
        QCOMPARE(Session().mapped, result == crDone ? std::optional<bool>(true) : std::nullopt);
        QCOMPARE(Session().lastSearch.has_value(), searched >= 0);
        if (searched >= 0)
            QCOMPARE(int(Session().lastSearch->completed), searched);
        if (rows > 0)
            QCOMPARE(Session().devices.Cell(0, TDeviceRows::colAddress),
                     QString::fromLatin1(emulator->model().baseAddress()));
        // The front end was told of every row, last as the record holds it.
        QMap<int, QString> told;
        for (const QString& c : host->calls)
            if (c.startsWith("row "))
                told[c.mid(4, c.indexOf(':') - 4).toInt()] = c.mid(c.indexOf(':') + 2);
        // For "row 3: 03|..." the first colon is at 5, so the number is the one character from 4
        // and the cells start at 7. The colons inside the address come later and do no harm.
        QCOMPARE(told.values(), recordedRows());
    }

    // Polling asks each listed subscriber in turn and reports each level
    // against the row that holds the address; stopping ends the thread.
    void polling_data()
    {
        QTest::addColumn<int>("unlinked");
        QTest::newRow("both linked") << 0;
        QTest::newRow("second without link") << 2;
    }
    void polling()
    {
        QFETCH(int, unlinked);
        QStringList script{"mapped", "subscribers 2"};
        if (unlinked)
            script << QStringLiteral("unlinked %1").arg(unlinked);
        openBase(script);
        // Fills the table with the base and two subscribers; the levels are matched against these
        // addresses. Its calls and commands are dropped next, so that what follows starts with the
        // polling itself.
        QCOMPARE(StepOps::TestLinks().result, crDone);
        host->calls.clear();
        emulator->clearCommandLog();

        // The base in row 0 is not polled: three rows make two subscribers.
        ThRSSI* thread = StartSignalPolling(Session().devices.RowCount() - 1);
        QCOMPARE(host->thread, thread);
        QCOMPARE(host->calls.value(0), QStringLiteral("reply flag 0"));
        const auto levels = [this] {
            QStringList out;
            for (const QString& c : host->calls)
                if (c.startsWith("level "))
                    out << c;
            return out;
        };
        // qWaitFor keeps processing events while it waits, so queued work of the link can run on
        // this thread meanwhile. It ends as soon as both levels are in, or after 10 seconds at the
        // latest.
        QVERIFY(QTest::qWaitFor([&] { return levels().size() >= 2; }, 10000));
        StopSignalPolling();
        QCOMPARE(host->thread, nullptr);
        QCOMPARE(PendingCommand, ckNone);
        // The command counts subscribers from 0 and the table from 1, so "SEND RSSI 0" brings
        // "level 1 ...". Just the first two are compared, as a further round may have begun before
        // the stop.
        QCOMPARE(commands().mid(0, 2), (QStringList{"SEND RSSI 0", "SEND RSSI 1"}));
        // The emulator chooses the level, so just the row and the minus sign are checked.
        QVERIFY2(levels()[0].startsWith("level 1 -"), qPrintable(levels()[0]));
        QCOMPARE(levels()[1].startsWith("level 2 -"), unlinked != 2);
        if (unlinked == 2)
            QCOMPARE(levels()[1], QStringLiteral("level 2 none"));
    }

    // The whole round on a real port against the emulated base: the command
    // and the reply traced, the banner taken, the command done; then the
    // device goes away and the next command ends in the recovery.
    void roundTripAndFailure()
    {
        // Local objects in place of the fixture's. The port is declared after the emulator and so
        // is destroyed before it.
        emu::PtyEmulator emulator;
        QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
        TComPort port;
        port.Port = emulator.slavePath();
        port.OnRxChar = [&port](int count) { ReceiveFromPort(&port, count); };
        port.Open();
        host->port = &port;

        QCOMPARE(SendCommand(QStringLiteral("GETVER"), ckVersion, 3000, false), crDone);
        QCOMPARE(host->traced.size(), 2);
        QCOMPARE(host->traced[0], QStringLiteral("> GETVER"));
        // mid(2) takes off the "< " mark, which leaves the banner as received; the host must have
        // been given the same text.
        QCOMPARE(host->calls, QStringList{"banner " + host->traced[1].mid(2)});
        QCOMPARE(emulator.commandLog().size(), 1);
        QCOMPARE(emulator.commandLog()[0].text, QByteArray("GETVER"));

        emulator.unplug();
        host->calls.clear();
        // The port was open when the command started, so this is the failure path, unlike the
        // quiet or polite refusal of a closed port: an error notice first, the return to the port
        // step last, and the port closed.
        QCOMPARE(SendCommand(QStringLiteral("STATE"), ckNetState, 1000, false), crPortClosed);
        QVERIFY(!host->calls.isEmpty());
        QVERIFY(host->calls.first().startsWith("error: Ошибка обращения к COM-порту.\r\n"));
        QCOMPARE(host->calls.last(), QStringLiteral("port step 1"));
        QVERIFY(!port.Connected());
        QCOMPARE(PendingCommand, ckNone);
        // The port is a local and ends with this function, while the host lives until cleanup().
        host->port = nullptr;
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;
    // Set before the application object exists, so that settings looked up through this variable
    // land in the temporary directory and not in the user's own. The directory is declared first
    // and so is removed last, after the application is gone.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    TestLinkCore tc;
    // Tells Qt Test where this source file lies, which it uses when it looks up test data files.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_link_core.moc"
