// Random bytes in random pieces through the receiver and every handler,
// under every pending kind: whatever arrives ends in an effect or nothing.
#include "AppFixture.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uReceiver.h"
#include "link/uRxLineBuffer.h"
#include "steps/uDeviceTable.h"

#include <QRandomGenerator>
#include <QTextDocument>

// Feeds ProcessReceived directly instead of sending through the emulator, so the cuts between
// pieces are exactly those drawn here. Passing means reaching the end of 300 rounds; the row limit
// is the one value checked.
class TestReceiverFuzz : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void init() { app.start(false); }
    void cleanup() { app.stop(); }

    void randomInput_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds give the same bytes on every run, so a failing row can be repeated alone by
        // its tag.
        for (quint32 s = 1; s <= 8; ++s)
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void randomInput()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        // Heads, tails and whole closing lines, with CR and LF also apart, so that chance joins
        // them into both valid and broken replies.
        const QByteArray words[] = {"RSSI ",
                                    "Zarit",
                                    "SET_COMM_PAR_OK",
                                    "PONG ",
                                    "My address is ",
                                    "Device",
                                    "LNK_",
                                    "End.",
                                    "Net number:",
                                    "END_GETADT",
                                    "END_GETMAP",
                                    "Mapped",
                                    "Started",
                                    "END_STATE",
                                    "\r\n",
                                    "\r",
                                    "\n",
                                    " ",
                                    "-",
                                    "99",
                                    "00",
                                    "D",
                                    "-100",
                                    "\x98",
                                    "\xff"};
        for (int round = 0; round < 300; ++round) {
            // Draws 0 to 9; a kind numbered above that would need a higher bound here. The line
            // buffer is not emptied between rounds, so an unfinished line may end under the next
            // kind.
            PendingCommand = TCommandKind(rng.bounded(10));
            QByteArray stream;
            const int parts = 1 + rng.bounded(30);
            for (int i = 0; i < parts; ++i) {
                // About one part in three is 0 to 39 arbitrary bytes, the rest are known words.
                if (rng.bounded(3) == 0) {
                    QByteArray junk(int(rng.bounded(40)), '\0');
                    for (char& c : junk)
                        c = char(rng.bounded(256));
                    stream += junk;
                } else {
                    stream += words[rng.bounded(int(std::size(words)))];
                }
            }
            // The last step may overshoot: with 20 bytes and draws of 16 and 10, mid() returns the
            // remaining 4 and pos ends at 26.
            for (int pos = 0; pos < stream.size();) {
                const int n = 1 + int(rng.bounded(16));
                ProcessReceived(stream.mid(pos, n));
                pos += n;
            }
            // Empties the table and log at rounds 0, 50 up to 250, so the check below sees what
            // rounds 251 to 299 left.
            if (round % 50 == 0) {
                Form1->ListView1->Clear();
                TrafficLog()->clear();
            }
        }
        QVERIFY(Form1->ListView1->rowCount() <= TDeviceTable::kMaxRows);
        // The buffer is global: a leftover partial line would run into the next seed's first
        // bytes.
        RxLineBuffer.Clear();
    }
};

RFLINK_TEST_MAIN(TestReceiverFuzz)
#include "tst_receiver_fuzz.moc"
