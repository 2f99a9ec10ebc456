// Signal polling against the emulated base: the request order, the pictures,
// the refusal, stopping (also with a step queued), a dead device, the close
// query, and ending the program while a poll runs.
//
// The emulator's own waits (waitForCommandCount) are not used here: they
// block on a condition variable inside Qt, which ThreadSanitizer reports
// falsely, and these tests must run clean under it.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"
#include "signal/uDrawRSSI.h"
#include "signal/uThRSSI.h"
#include "steps/uDeviceTable.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using emu::Subscriber;

namespace {
const QString kPortGone =
    QStringLiteral("Ошибка обращения к COM-порту. Возможно устройство было извлечено некорректно");

QList<emu::SeenCommand> signalRequests(const emu::PtyEmulator& e)
{
    QList<emu::SeenCommand> out;
    for (const emu::SeenCommand& c : e.commandLog())
        if (c.text.startsWith("SEND RSSI"))
            out << c;
    return out;
}

QList<int> indices(const QList<emu::SeenCommand>& requests)
{
    QList<int> out;
    for (const emu::SeenCommand& c : requests)
        out << c.text.mid(10).toInt();
    return out;
}

QStringList commandTexts(const emu::PtyEmulator& e)
{
    QStringList out;
    for (const emu::SeenCommand& c : e.commandLog())
        out << QString::fromLatin1(c.text);
    return out;
}

// Requests written so far, as the program traced them.
int tracedRequests()
{
    int n = 0;
    for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next())
        n += b.text().startsWith(QLatin1String("SEND RSSI")) ? 1 : 0;
    return n;
}

QString linkHeader()
{
    return Form1->ListView1->horizontalHeaderItem(TDeviceTable::colLink)->text();
}

QImage expectedPicture(std::optional<int> level)
{
    QImage picture = Form1->Image2->pixmap().toImage();
    if (level)
        DrawSignalBar(picture, *level);
    else
        DrawNoLink(picture, QStringLiteral("нет связи"));
    return picture;
}

// What a screen reader reads for a row's link cell.
QString cellSpoken(int row)
{
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Form1->ListView1);
    QAccessibleInterface* cell = table && table->tableInterface()
                                     ? table->tableInterface()->cellAt(row, TDeviceTable::colLink)
                                     : nullptr;
    return cell ? cell->text(QAccessible::Name) : QString();
}

// Four subscribers, one in each colour band and one without a link.
QList<Subscriber> fourSubscribers()
{
    QList<Subscriber> subs = emu::DeviceModel::sampleSubscribers(4);
    subs[0].level = -8;
    subs[1].level = -20;
    subs[2].level = -31;
    subs[3].linked = false;
    return subs;
}
} // namespace

class TestPolling : public QObject {
    Q_OBJECT
    AppFixture app;

    // The base has a network; step 4 entered, its test has filled the table.
    void enterMappedNetwork(const QList<Subscriber>& subs)
    {
        app.enterMappedNetwork(subs);
        TrafficLog()->clear();
    }
    void clickSignalButton()
    {
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 3000));
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
    }
    bool waitForRequests(int n, int timeoutMs = 8000)
    {
        return AppFixture::waitFor([&] { return signalRequests(*app.emulator).size() >= n; },
                                   timeoutMs);
    }
    // Returns once the poll thread has taken a reply and is on its way to
    // the next request: that request comes about 110 ms later.
    void waitUntilReplyTaken()
    {
        QVERIFY(AppFixture::waitFor([] { return Form1->SignalReplyReceived; }, 5000));
        QVERIFY(AppFixture::waitFor([] { return !Form1->SignalReplyReceived; }, 5000));
    }

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    void pollOrder_data()
    {
        QTest::addColumn<int>("subscribers");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("four subscribers") << 4 << "as found" << QList<int>{0, 1, 2, 3, 0, 1};
        QTest::newRow("one subscriber") << 1 << "as found" << QList<int>{0, 0, 0};
        QTest::newRow("base row only") << 0 << "as found" << QList<int>{0, 0, 0};
        QTest::newRow("empty table") << 1 << "emptied" << QList<int>{0, 0, 0};
        // The table lists a subscriber the base does not answer for: its
        // poll runs into the full wait, and the next one asks the next index.
        QTest::newRow("one row unanswered") << 1 << "one row more" << QList<int>{0, 1, 0, 1};
    }
    void pollOrder()
    {
        QFETCH(int, subscribers);
        QFETCH(QString, table);
        QFETCH(QList<int>, expected);
        QList<Subscriber> subs =
            subscribers == 4 ? fourSubscribers() : emu::DeviceModel::sampleSubscribers(subscribers);
        enterMappedNetwork(subs);
        if (table == "emptied")
            Form1->ListView1->Clear();
        else if (table == "one row more")
            Form1->ListView1->SetCell(2, TDeviceTable::colAddress,
                                      QStringLiteral("00:1A:2B:3C:4D:77"));
        // The timer of an earlier click may enable the button whatever the rule says.
        Form1->sbRSSI->setEnabled(true);
        BoxWatcher boxes;
        clickSignalButton();

        QVERIFY(Form1->sbRSSI->isChecked());
        QVERIFY(Form1->SignalThread);
        QCOMPARE(linkHeader(), QStringLiteral("Уровень, дБ"));
        for (QWidget* w : QList<QWidget*>{Form1->bbReconfig, Form1->bbTest, Form1->bbStart,
                                          Form1->bbBack, Form1->Panel5})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(Form1->lProcess->isHidden() && Form1->RxGif->isHidden());

        QVERIFY(waitForRequests(expected.size()));
        const QList<emu::SeenCommand> requests = signalRequests(*app.emulator);
        QCOMPARE(indices(requests).mid(0, expected.size()), expected);
        QCOMPARE(PendingCommand, ckSignal);
        QCOMPARE(commandTexts(*app.emulator).size(), requests.size()); // nothing but polls
        // Each request is traced bold after an empty line.
        const QTextBlock first = TrafficLog()->begin();
        QCOMPARE(first.text(), QString());
        QCOMPARE(first.next().text(), QStringLiteral("SEND RSSI 0"));
        QTextCursor c(first.next());
        c.movePosition(QTextCursor::EndOfBlock);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));

        if (subscribers == 4) {
            const std::optional<int> levels[] = {-8, -20, -31, std::nullopt};
            const QString spoken[] = {"-8 дБ", "-20 дБ", "-31 дБ", "нет связи"};
            for (int i = 0; i < 4; ++i) {
                QVERIFY(Form1->ListView1->HasSignalPicture(i + 1));
                QCOMPARE(Form1->ListView1->SignalPicture(i + 1), expectedPicture(levels[i]));
                // A screen reader reads the level drawn, not the link state beneath.
                QCOMPARE(cellSpoken(i + 1), spoken[i]);
            }
            QVERIFY(!Form1->ListView1->HasSignalPicture(0));
        }
        if (table == "one row more") {
            // An answered poll ends at the reply; the unanswered one waits its second.
            for (int i = 0; i + 1 < expected.size(); ++i) {
                const qint64 gap = requests[i + 1].msSinceStart - requests[i].msSinceStart;
                if (expected[i] == 1)
                    QVERIFY2(gap >= 990, qPrintable(QString::number(gap)));
                else
                    QVERIFY2(gap < 900, qPrintable(QString::number(gap)));
            }
        }
        QCOMPARE(boxes.boxes.size(), 0);
    }

    // While the network test waits for its address table the button cannot
    // start polling: it springs back and stays unusable for a second.
    // A reply that the previous run of polling never took must not end the
    // first wait of the next: a subscriber that does not answer gets its
    // full wait before the next one is asked.
    void restartWaitsForItsOwnReply()
    {
        enterMappedNetwork(fourSubscribers());
        app.emulator->setScriptedReply("SEND RSSI 0", "");
        Form1->SignalReplyReceived = true; // as a stop between a reply and its check leaves it
        clickSignalButton();
        QVERIFY(waitForRequests(2));
        const QList<emu::SeenCommand> sent = signalRequests(*app.emulator);
        QCOMPARE(indices(sent.mid(0, 2)), (QList<int>{0, 1}));
        const qint64 gap = sent[1].msSinceStart - sent[0].msSinceStart;
        QVERIFY2(gap >= 900, qPrintable(QString::number(gap)));
        clickSignalButton();
    }

    void clickWhileAnotherCommandWaits()
    {
        enterMappedNetwork(emu::DeviceModel::sampleSubscribers(2));
        app.emulator->setScriptedReply("GETADT", QByteArray());
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }));
        BoxWatcher boxes;
        bool checked = true, enabled = true, thread = true, stillDisabled = false;
        QElapsedTimer sinceClick;
        QTimer::singleShot(200, [&] {
            QCOMPARE(PendingCommand, ckAddressTable);
            QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
            sinceClick.start();
            checked = Form1->sbRSSI->isChecked();
            enabled = Form1->sbRSSI->isEnabled();
            thread = Form1->SignalThread != nullptr;
        });
        QTimer::singleShot(900, [&] { stillDisabled = !Form1->sbRSSI->isEnabled(); });
        QTest::mouseClick(Form1->bbTest, Qt::LeftButton);
        QVERIFY(!checked && !enabled && !thread);
        QVERIFY(stillDisabled);
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 2000));
        QVERIFY(sinceClick.elapsed() >= 900); // a coarse timer may fire up to 5 % early
        QCOMPARE(boxes.texts(), QStringList{"Операция завершена по тайм-ауту"});
        QVERIFY(signalRequests(*app.emulator).isEmpty());
        QCOMPARE(linkHeader(), QStringLiteral("Соединение"));
    }

    // Stop: the column and the table come back, the thread is gone without
    // another request, a late reply draws nothing, and the test refills the
    // table. A step the thread queued before the stop must not undo it.
    void stop_data()
    {
        QTest::addColumn<bool>("stepQueued");
        QTest::newRow("thread sleeping") << false;
        QTest::newRow("request step queued") << true;
    }
    void stop()
    {
        QFETCH(bool, stepQueued);
        enterMappedNetwork(fourSubscribers());
        BoxWatcher boxes;
        clickSignalButton();
        QVERIFY(waitForRequests(5));
        QVERIFY(Form1->ListView1->HasSignalPicture(1));
        QPointer<ThRSSI> thread = Form1->SignalThread;
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }));
        if (stepQueued) {
            waitUntilReplyTaken();
            // The UI thread is busy while the poll thread hands over its next request.
            QThread::msleep(300);
        }
        const int tracedBefore = tracedRequests();
        app.emulator->clearCommandLog();

        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton); // returns after the link test

        QVERIFY(!Form1->sbRSSI->isChecked());
        QVERIFY(!Form1->SignalThread);
        QCOMPARE(linkHeader(), QStringLiteral("Соединение"));
        for (int r = 0; r < Form1->ListView1->rowCount(); ++r)
            QVERIFY(!Form1->ListView1->HasSignalPicture(r));
        for (QWidget* w : QList<QWidget*>{Form1->bbReconfig, Form1->bbTest, Form1->bbStart,
                                          Form1->bbBack, Form1->Panel5})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(tracedRequests(), tracedBefore);
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(Form1->ListView1->Cell(1, TDeviceTable::colLink), QStringLiteral("OK"));
        QCOMPARE(cellSpoken(1), QStringLiteral("OK"));
        QCOMPARE(Form1->ListView1->Cell(4, TDeviceTable::colLink), QStringLiteral("нет связи"));

        QVERIFY(AppFixture::waitFor([&] { return thread.isNull(); }, 2000));
        const QByteArray late =
            "RSSI " + app.emulator->model().subscribers()[0].address + " -5\r\n";
        Form1->SignalReplyReceived = false; // a reply taken by no poll before the stop
        app.emulator->sendRaw(late);
        QTest::qWait(300);
        QVERIFY(!Form1->ListView1->HasSignalPicture(1));
        QVERIFY(!Form1->SignalReplyReceived);
        // A request written just before the stop may still be logged ahead of the test.
        const QStringList sent = commandTexts(*app.emulator);
        QVERIFY(sent.indexOf("GETADT") <= 1);
        QCOMPARE(sent.mid(sent.indexOf("GETADT")), QStringList({"GETADT", "GETMAP"}));
    }

    // The device goes away while polling runs. Whichever side notices it
    // first, the engineer sees one error box, the wizard is back on step 2,
    // polling has ended with its button released; coming back, step 4 is
    // as before polling, and the button starts it again.
    void deviceUnplugged_data()
    {
        QTest::addColumn<QString>("noticedBy");
        QTest::addColumn<int>("boxDelay");
        QTest::newRow("request step") << "poll" << 100;
        QTest::newRow("receiver, box open over the next request") << "receiver" << 1500;
        QTest::newRow("receiver, box closed before the next request") << "receiver" << 50;
    }
    void deviceUnplugged()
    {
        QFETCH(QString, noticedBy);
        QFETCH(int, boxDelay);
        enterMappedNetwork(fourSubscribers());
        BoxWatcher boxes;
        boxes.setDefaultDelay(boxDelay);
        clickSignalButton();
        QVERIFY(waitForRequests(2));
        QPointer<ThRSSI> thread = Form1->SignalThread;

        if (noticedBy == "poll") {
            // The next request step is queued when the port layer learns that
            // the line is dead, so the step is the first to use the port.
            waitUntilReplyTaken();
            QThread::msleep(300);
            app.emulator->unplug();
            emit Form1->ComPort->serialPort()->errorOccurred(QSerialPort::ResourceError);
        } else {
            // Just after a reply: the next request is at least 110 ms away.
            QVERIFY(AppFixture::waitFor([] { return Form1->SignalReplyReceived; }, 5000));
            app.emulator->unplug();
        }
        QVERIFY(boxes.waitForBoxes(1, 5000));
        QVERIFY(AppFixture::waitFor([&] { return thread.isNull(); }, 5000));
        QTest::qWait(boxDelay + 1500);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        if (noticedBy == "poll")
            QCOMPARE(boxes.boxes[0].text, kPortGone);
        else
            QVERIFY(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"));

        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        // Nothing runs on step 2: the way back to step 1 is open there.
        QVERIFY(Form1->bbStart->isEnabled());
        QVERIFY(Form1->bbBack->isEnabled());
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(Form1->lVersion->text(), QStringLiteral("COM-порт закрыт"));
        QCOMPARE(Form1->VersionColour(), TForm1::clRed);
        QVERIFY(!Form1->sbRSSI->isChecked());
        QVERIFY(!Form1->SignalThread);
        QVERIFY(Form1->FormCloseQuery()); // polling counts as stopped
        QCOMPARE(boxes.boxes.size(), 1);

        // A new device, the port open again, back on step 4.
        QVERIFY(app.emulator->start());
        Form1->ComPort->Port = app.emulator->slavePath();
        app.openPort();
        app.emulator->clearCommandLog();
        Form1->ShowPage(3);
        QCOMPARE(Form1->ListView1->rowCount(), 5);
        QVERIFY(!Form1->sbRSSI->isChecked());
        QCOMPARE(linkHeader(), QStringLiteral("Соединение"));
        for (QWidget* w : std::initializer_list<QWidget*>{Form1->Panel5, Form1->bbStart,
                                                          Form1->bbBack, Form1->bbReconfig})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(commandTexts(*app.emulator).contains("GETMAP"));
        clickSignalButton();
        QVERIFY(Form1->sbRSSI->isChecked());
        QCOMPARE(linkHeader(), QStringLiteral("Уровень, дБ"));
        QVERIFY(waitForRequests(2));
        QCOMPARE(boxes.boxes.size(), 1);
    }

    void closeRefusedWhilePolling()
    {
        enterMappedNetwork(emu::DeviceModel::sampleSubscribers(2));
        clickSignalButton();
        QVERIFY(waitForRequests(1));
        BoxWatcher boxes;
        QVERIFY(!Form1->close());
        QVERIFY(Form1->isVisible());
        QCOMPARE(boxes.texts(),
                 QStringList{"Перед выходом из пограммы необходимо остановить опрос"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        const int before = signalRequests(*app.emulator).size();
        QVERIFY(waitForRequests(before + 2));
        QVERIFY(Form1->SignalThread);
    }

    // "Выход" while polling: the thread is stopped and freed before the
    // window and the port go, no step of it runs any more, no deadlock
    // when the thread is blocked on a hand-over, the settings are stored.
    void exitWhilePolling_data()
    {
        QTest::addColumn<bool>("handOverPending");
        QTest::newRow("thread sleeping") << false;
        QTest::newRow("thread blocked on a hand-over") << true;
    }
    void exitWhilePolling()
    {
        QFETCH(bool, handOverPending);
        enterMappedNetwork(fourSubscribers());
        BoxWatcher boxes;
        clickSignalButton();
        QVERIFY(waitForRequests(3));
        QPointer<ThRSSI> thread = Form1->SignalThread;
        Form1->ComPort->Timeouts.ReadInterval = 321;
        if (handOverPending)
            QThread::msleep(300); // the thread queues its next step and waits for it
        // Either step, had it run, would leave a trace: a request, or the flag cleared.
        Form1->SignalReplyReceived = true;
        const int traced = tracedRequests();

        QElapsedTimer clock;
        clock.start();
        Form1->N5Click();
        QVERIFY(thread.isNull());
        QVERIFY(!Form1->SignalThread);
        QVERIFY(Form1->SignalReplyReceived);
        QCOMPARE(tracedRequests(), traced);
        DestroyApplicationWindows();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(boxes.boxes.size(), 0);

        ResetProgramState();
        CreateApplicationWindows();
        QCOMPARE(Form1->ComPort->Timeouts.ReadInterval, 321);
    }
};

RFLINK_TEST_MAIN(TestPolling)
#include "tst_polling.moc"
