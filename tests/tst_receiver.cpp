// The receive side through the real port and the emulated base: cutting
// into lines, tracing, and the handlers acting only for their pending kind.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uRxLineBuffer.h"
#include "port/uComSearch.h"
#include "steps/uDeviceTable.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

namespace {

QStringList tableRows()
{
    QStringList rows;
    TDeviceTable* t = Form1->ListView1;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << t->Cell(r, c);
        rows << cells.join('|');
    }
    return rows;
}
} // namespace

class TestReceiver : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void init()
    {
        app.start();
        app.openPort();
    }
    void cleanup() { app.stop(); }

    // However the base's reply is cut into pieces — also between CR and LF —
    // the table ends up the same, and the closing line completes the command.
    void anySplitSameLines_data()
    {
        QTest::addColumn<int>("seed"); // 0: one piece
        QTest::newRow("one piece") << 0;
        for (int s = 1; s <= 6; ++s)
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(s))) << s;
    }
    void anySplitSameLines()
    {
        QFETCH(int, seed);
        app.emulator->setMapped(true);
        if (seed)
            app.emulator->setRandomChunks(quint32(seed));
        QCOMPARE(SendCommand("GETADT", ckAddressTable, 1000, false), crDone);
        const QStringList rows = tableRows();
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows[0].startsWith("-|"));
        QVERIFY(rows[0].endsWith("|База|-"));
        QVERIFY(rows[1].startsWith("01|"));
        QVERIFY(rows[1].endsWith("|Абонент|"));
        QCOMPARE(TrafficLogLines().last(), QStringLiteral("END_GETADT"));
    }

    // Several lines in one piece are handled in order; rows appear up to the
    // highest needed with empty cells; empty lines are skipped untraced and a
    // line of blanks is traced but matches nothing.
    void linesInOnePiece()
    {
        PendingCommand = ckNetSearch;
        app.emulator->sendRaw("Device 03: 00:1A:2B:3C:4D:03\r\n\r\n   \r\n"
                              "Device 01: 00:1A:2B:3C:4D:01\r\nLNK_NOT_VISIBLE 03\r\n");
        QVERIFY(AppFixture::waitFor([] { return Form1->ListView1->Cell(3, 3) == "нет связи"; }));
        QCOMPARE(tableRows(), QStringList({"|||", "01|00:1A:2B:3C:4D:01|Абонент|", "|||",
                                           "03|00:1A:2B:3C:4D:03|Абонент|нет связи"}));
        QCOMPARE(TrafficLogLines(),
                 QStringList({"Device 03: 00:1A:2B:3C:4D:03", "   ", "Device 01: 00:1A:2B:3C:4D:01",
                              "LNK_NOT_VISIBLE 03"}));
        QCOMPARE(PendingCommand, ckNetSearch);
    }

    // A banner is accepted only while GETVER is pending.
    void bannerOnlyForVersion()
    {
        PendingCommand = ckPing;
        app.emulator->sendRaw("Zarit-540 late\r\n");
        QVERIFY(AppFixture::waitFor([] { return TrafficLogLines().contains("Zarit-540 late"); }));
        QCOMPARE(PendingCommand, ckPing);
        QCOMPARE(Form1->VersionColour(), TForm1::clRed);

        PendingCommand = ckVersion;
        Form1->bbNext->setEnabled(false);
        app.emulator->sendRaw("  ZARIT-540 v2\r\n");
        QVERIFY(AppFixture::waitFor([] { return PendingCommand == ckNone; }));
        QCOMPARE(Form1->lVersion->text(), QStringLiteral(" Устройство: ZARIT-540 v2"));
        QCOMPARE(Form1->VersionColour(), TForm1::clGreen);
        QVERIFY(Form1->bbNext->isEnabled());
    }

    // Commands end on their closing reply, not on the time-out.
    void commandsCompleteOnReply()
    {
        QElapsedTimer t;
        t.start();
        QCOMPARE(SendCommand("GETVER", ckVersion, 1000, true), crDone);
        QCOMPARE(SendCommand("STATE", ckNetState, 1000, true), crDone);
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Поиск сети"));
        app.emulator->setMapped(true);
        QCOMPARE(SendCommand("STATE", ckNetState, 1000, true), crDone);
        QCOMPARE(Form1->bbReconfig->text(), QStringLiteral("Перенастроить"));
        QCOMPARE(SendCommand("PING", ckPing, 1000, true), crDone);
        QVERIFY(t.elapsed() < 2000);
    }

    // The PONG reply writes the search dialog's lists; 5 data bits leave
    // the data-bits list alone.
    void pongSetsSearchLists_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("completes");
        QTest::newRow("8 odd-case word 1") << QByteArray("PONG 8 odd 1") << 1 << 0 << 0 << true;
        QTest::newRow("7 EVEN 2") << QByteArray("PONG 7 EVEN 2") << 0 << 1 << 2 << true;
        QTest::newRow("5 ODD 2") << QByteArray("PONG 5 ODD 2") << -2 << 1 << 1 << true;
        QTest::newRow("stop 3 void") << QByteArray("PONG 8 NONE 3") << -2 << -2 << -2 << false;
        QTest::newRow("9 bits void") << QByteArray("PONG 9 NONE 1") << -2 << -2 << -2 << false;
    }
    void pongSetsSearchLists()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, bytes);
        QFETCH(int, stop);
        QFETCH(int, parity);
        QFETCH(bool, completes);
        fComSearch->cbByteSize->setCurrentIndex(-1);
        fComSearch->cbStopBits->setCurrentIndex(-1);
        fComSearch->cbParity->setCurrentIndex(-1);
        app.emulator->setScriptedReply("PING", reply + "\r\n");
        QCOMPARE(SendCommand("PING", ckPing, 400, true), completes ? crDone : crTimedOut);
        QCOMPARE(fComSearch->cbByteSize->currentIndex(), bytes == -2 ? -1 : bytes);
        QCOMPARE(fComSearch->cbStopBits->currentIndex(), stop == -2 ? -1 : stop);
        QCOMPARE(fComSearch->cbParity->currentIndex(), parity == -2 ? -1 : parity);
    }

    // A level reply paints the subscriber's row found by its address (any
    // case); the base's row is never compared; every reply sets the flag.
    void signalReplyPaintsRow_data()
    {
        QTest::addColumn<int>("addressRow"); // whose address the reply carries; -1 none
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("paintedRow");
        QTest::newRow("subscriber 2, level") << 2 << "-45" << 2;
        QTest::newRow("subscriber 1, no link") << 1 << "D" << 1;
        QTest::newRow("base address") << 0 << "-45" << -1;
        QTest::newRow("unknown address") << -1 << "-45" << -1;
    }
    void signalReplyPaintsRow()
    {
        QFETCH(int, addressRow);
        QFETCH(QString, level);
        QFETCH(int, paintedRow);
        app.emulator->setMapped(true);
        QCOMPARE(SendCommand("GETADT", ckAddressTable, 1000, false), crDone);
        const QString address = addressRow >= 0 ? Form1->ListView1->Cell(addressRow, 1).toLower()
                                                : QStringLiteral("FF:FF:FF:FF:FF:FF");
        PendingCommand = ckSignal;
        Form1->SignalReplyReceived = false;
        app.emulator->sendRaw(("RSSI " + address + " " + level + "\r\n").toLatin1());
        QVERIFY(AppFixture::waitFor([] { return Form1->SignalReplyReceived; }));
        for (int r = 0; r < Form1->ListView1->rowCount(); ++r)
            QCOMPARE(Form1->ListView1->HasSignalPicture(r), r == paintedRow);
        QCOMPARE(PendingCommand, ckSignal);
    }

    // A late end line of the previous command is judged against the new kind.
    void lateEndLineIgnored()
    {
        PendingCommand = ckLinkMap;
        app.emulator->sendRaw("END_GETADT\r\n");
        QVERIFY(AppFixture::waitFor([] { return TrafficLogLines().contains("END_GETADT"); }));
        QCOMPARE(PendingCommand, ckLinkMap);
        app.emulator->sendRaw("end_getmap\r\n");
        QVERIFY(AppFixture::waitFor([] { return PendingCommand == ckNone; }));
    }

    // A run without a line end is held to a bounded length: the excess is
    // dropped and counted in one trace line ahead of what is kept. The next
    // line is handled as usual, also when CR and LF come apart.
    void partialLineCapped_data()
    {
        QTest::addColumn<bool>("crLfApart");
        QTest::newRow("line end in one piece") << false;
        QTest::newRow("CR and LF apart") << true;
    }
    void partialLineCapped()
    {
        QFETCH(bool, crLfApart);
        const int runLength = 300 * 1024;
        app.emulator->setPacing(false);
        if (crLfApart)
            app.emulator->setChunks({runLength + 1});
        TrafficLog()->clear();
        PendingCommand = ckLinkMap;
        app.emulator->sendRaw(QByteArray(runLength, 'x') + "\r\n");
        app.emulator->sendRaw("END_GETMAP\r\n");
        QVERIFY(AppFixture::waitFor([] { return PendingCommand == ckNone; }, 10000));

        const QStringList lines = TrafficLogLines();
        const int note = lines.indexOf(QRegularExpression(
            QRegularExpression::anchoredPattern("\\[отброшено байт без конца строки: \\d+\\]")));
        QVERIFY2(note >= 0, qPrintable(lines.join('\n').left(300)));
        QCOMPARE(lines.size(), note + 3);
        const int dropped = lines[note].section(": ", 1).chopped(1).toInt();
        // Kept whole, shown cut: the mark tells the length.
        static const QRegularExpression cut(
            QStringLiteral("^x+ … \\[строка обрезана, её длина (\\d+);"));
        const QRegularExpressionMatch m = cut.match(lines[note + 1]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[note + 1].right(100)));
        const int kept = m.captured(1).toInt();
        QCOMPARE(dropped + kept, runLength);
        QVERIFY(kept >= TRxLineBuffer::MaxPartialLine);
        QVERIFY2(kept <= 2 * TRxLineBuffer::MaxPartialLine, qPrintable(QString::number(kept)));
        QCOMPARE(lines[note + 2], QStringLiteral("END_GETMAP"));
        QVERIFY(RxLineBuffer.IsEmpty());
    }

    // The base unplugged while a line is awaited: the failure recovery runs once.
    void unplugWhileWaiting()
    {
        BoxWatcher boxes;
        PendingCommand = ckNetSearch;
        app.emulator->unplug();
        QVERIFY(boxes.waitForBoxes(1));
        QVERIFY(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"));
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(PendingCommand, ckNone);
        QTest::qWait(100);
        QCOMPARE(boxes.boxes.size(), 1);
    }
};

RFLINK_TEST_MAIN(TestReceiver)
#include "tst_receiver.moc"
