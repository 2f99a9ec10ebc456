// The auto-search dialog on the program's port and the emulated base: its
// form, the sweep's stop and success, the second button / Esc / close box
// rules, and a port failure in the middle of a sweep.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>

#include <optional>

namespace {
const emu::LineMode k19200_8N1{19200, 8, emu::Parity::None, 1};
const emu::LineMode k4800_8N1{4800, 8, emu::Parity::None, 1};

QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QList<int> listIndexes()
{
    return {fComSearch->cbBaudRate->currentIndex(), fComSearch->cbByteSize->currentIndex(),
            fComSearch->cbStopBits->currentIndex(), fComSearch->cbParity->currentIndex()};
}

void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// Shows the dialog modally; `whileShown` runs once it is up. The dialog is
// closed with its close box afterwards if `whileShown` left it open.
// Message boxes meanwhile get their "OK".
int runDialog(const std::function<void()>& whileShown, BoxWatcher* watcher = nullptr)
{
    std::optional<BoxWatcher> own;
    BoxWatcher& boxes = watcher ? *watcher : own.emplace();
    boxes.plan([&](QWidget*) {
        whileShown();
        if (fComSearch->isVisible())
            fComSearch->close();
    });
    return fComSearch->ShowModal();
}
} // namespace

class TestComSearch : public QObject {
    Q_OBJECT
    AppFixture app;

    int pings() const
    {
        int n = 0;
        for (const emu::SeenCommand& c : app.emulator->commandLog())
            n += c.text == "PING";
        return n;
    }

private slots:
    void init()
    {
        app.start();
        app.openPort();
    }
    void cleanup() { app.stop(); }

    void form()
    {
        TfComSearch* d = fComSearch;
        QCOMPARE(d->windowTitle(), QStringLiteral("Автонастройка"));
        QCOMPARE(d->Label5->text(),
                 QStringLiteral("Устройство не отвечает.\nВозможно выбраны неверные параметры "
                                "COM-порта.\nДля автоматической настройки параметров нажмите "
                                "кнопку \"Поиск\""));
        QVERIFY(!d->GroupBox3->isEnabled());
        QCOMPARE(
            (QStringList{d->Label1->text(), d->Label2->text(), d->Label3->text(),
                         d->Label4->text()}),
            (QStringList{"Скорость передачи данных", "Данные", "Стоп биты", "Контроль четности"}));
        QCOMPARE(items(d->cbBaudRate),
                 (QStringList{"4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
        QCOMPARE(items(d->cbByteSize), (QStringList{"7  бит", "8  бит"}));
        QCOMPARE(items(d->cbStopBits), (QStringList{"1 ", "2"}));
        QCOMPARE(items(d->cbParity),
                 (QStringList{"Бит четности отсутствует", "Дополнение до нечетности",
                              "Дополнение до четности"}));
        QCOMPARE(listIndexes(), (QList<int>{1, -1, 0, 0}));
        // Without a selection the data-bits list still reads "8  бит".
        QCOMPARE(d->cbByteSize->placeholderText(), QStringLiteral("8  бит"));
        QVERIFY(d->RxGif->isHidden());
        QCOMPARE(d->BitBtn1->text(), QStringLiteral("Поиск"));
        QCOMPARE(d->SearchTag(), 0);
        QCOMPARE(d->BitBtn2->text(), QStringLiteral("Отмена"));
        QCOMPARE(TModalForm::ButtonModalResult(d->BitBtn2), int(mrNone));
        QVERIFY(AbortSearch);
    }

    // Showing selects the port's values in the lists (over whatever the PONG
    // handler left there while the dialog was hidden); a value the lists do
    // not hold leaves that list as it was.
    void showSelectsFromPort_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("listed values") << int(br115200) << int(dbEight) << int(sbTwoStopBits)
                                       << int(prOdd) << QList<int>{6, 1, 1, 1};
        QTest::newRow("56000, 5 bits, 1.5 stop bits, mark")
            << int(br56000) << int(dbFive) << int(sbOne5StopBits) << int(prMark)
            << QList<int>{0, 0, 0, 2};
    }
    void showSelectsFromPort()
    {
        QFETCH(int, baud);
        QFETCH(int, data);
        QFETCH(int, stop);
        QFETCH(int, parity);
        QFETCH(QList<int>, expected);
        fComSearch->cbBaudRate->setCurrentIndex(0);
        fComSearch->cbByteSize->setCurrentIndex(0);
        fComSearch->cbStopBits->setCurrentIndex(0);
        fComSearch->cbParity->setCurrentIndex(2);
        TComPort* port = Form1->ComPort;
        port->BaudRate = TBaudRate(baud);
        port->DataBits = TDataBits(data);
        port->StopBits = TStopBits(stop);
        port->Parity.Bits = TParityBits(parity);
        QList<int> shown;
        runDialog([&] { shown = listIndexes(); });
        QCOMPARE(shown, expected);
    }

    // "Прервать" during a try: the try runs to its time-out, no warning, the
    // port and the lists get their saved values back, the second button
    // reads "Отмена". A further press while the stop is pending starts no
    // second sweep.
    void stopDuringTry_data()
    {
        QTest::addColumn<bool>("pressAgain");
        QTest::newRow("one press") << false;
        QTest::newRow("pressed again while stopping") << true;
    }
    void stopDuringTry()
    {
        QFETCH(bool, pressAgain);
        app.emulator->setSilent(true);
        TComPort* port = Form1->ComPort;
        port->Close();
        port->BaudRate = br57600;
        port->DataBits = dbEight;
        port->StopBits = sbTwoStopBits;
        port->Parity.Bits = prOdd;
        port->Open();

        struct Seen {
            QString caption;
            int tag;
            bool gifShown;
            bool animating;
            bool abort;
        };
        Seen running{}, stopping{};
        QList<int> shown, after;
        bool pingedBeforeStop = false;
        qint64 sweepMs = -1;
        BoxWatcher boxes;
        runDialog(
            [&] {
                shown = listIndexes();
                QTimer::singleShot(300, [&] {
                    pingedBeforeStop = !app.emulator->commandLog().isEmpty();
                    running = {fComSearch->BitBtn1->text(), fComSearch->SearchTag(),
                               fComSearch->RxGif->isVisible(), fComSearch->RxGif->Animate(),
                               AbortSearch};
                    click(fComSearch->BitBtn1);
                    stopping = {fComSearch->BitBtn1->text(), fComSearch->SearchTag(),
                                fComSearch->RxGif->isVisible(), fComSearch->RxGif->Animate(),
                                AbortSearch};
                });
                if (pressAgain)
                    QTimer::singleShot(500, [] { click(fComSearch->BitBtn1); });
                QElapsedTimer t;
                t.start();
                click(fComSearch->BitBtn1);
                sweepMs = t.elapsed();
                after = listIndexes();
                QVERIFY(fComSearch->isVisible());
                QCOMPARE(fComSearch->BitBtn1->text(), QStringLiteral("Поиск"));
                QCOMPARE(fComSearch->SearchTag(), 0);
                QVERIFY(!fComSearch->RxGif->isVisible());
                QVERIFY(!fComSearch->RxGif->Animate());
                QCOMPARE(fComSearch->BitBtn2->text(), QStringLiteral("Отмена"));
                QCOMPARE(TModalForm::ButtonModalResult(fComSearch->BitBtn2), int(mrCancel));
            },
            &boxes);

        QVERIFY(pingedBeforeStop); // the stop came while the try was waiting
        QCOMPARE(running.caption, QStringLiteral("Прервать"));
        QCOMPARE(running.tag, 1);
        QVERIFY(running.gifShown && running.animating);
        QVERIFY(!running.abort);
        QCOMPARE(stopping.caption, QStringLiteral("Прервать"));
        QCOMPARE(stopping.tag, 0);
        QVERIFY(stopping.abort);
        QCOMPARE(pings(), 1);
        QVERIFY2(sweepMs >= 1000, "the try runs to its time-out");
        QCOMPARE(MessageTexts(boxes), QStringList());
        QCOMPARE(after, shown);
        QCOMPARE(shown, (QList<int>{5, 1, 1, 1}));
        QCOMPARE(port->BaudRate, br57600);
        QCOMPARE(port->DataBits, dbEight);
        QCOMPARE(port->StopBits, sbTwoStopBits);
        QCOMPARE(port->Parity.Bits, prOdd);
        QVERIFY(port->Connected());
        QCOMPARE(port->serialPort()->baudRate(), 57600);
        QCOMPARE(port->serialPort()->stopBits(), QSerialPort::TwoStop);
    }

    // A stop asked for during a try that is then answered: a success.
    void stopThenAnswered()
    {
        app.emulator->setMode(k4800_8N1);
        app.emulator->setChunks({2});
        app.emulator->setChunkGapMs(400); // the PONG completes ~400 ms after the PING
        BoxWatcher boxes;
        runDialog(
            [&] {
                QTimer::singleShot(150, [] { click(fComSearch->BitBtn1); });
                click(fComSearch->BitBtn1);
                QCOMPARE(fComSearch->BitBtn2->text(), QStringLiteral("OK"));
            },
            &boxes);
        QCOMPARE(pings(), 1);
        QCOMPARE(MessageTexts(boxes), QStringList{"Корректные настройки COM-порта найдены"});
        QCOMPARE(Form1->ComPort->BaudRate, br4800);
        QCOMPARE(Form1->ComPort->DataBits, dbEight);
        QCOMPARE(Form1->ComPort->Parity.Bits, prNone);
    }

    // What the second button, Esc and the close box do, by the result the
    // second button carries (left by an earlier sweep) and by whether a
    // sweep runs. During a sweep the input comes 300 ms into its first try;
    // the base answers at the fourth, so a sweep that runs on ends found.
    void secondButtonAndKeys_data()
    {
        QTest::addColumn<QString>("carried"); // "none", "none, abort clear", "Отмена", "OK"
        QTest::addColumn<QString>("input");   // "button", "button twice", "Esc", "close box"
        QTest::addColumn<bool>("duringSweep");
        QTest::addColumn<bool>("closes"); // by itself (once the sweep has ended)
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("tries");

        QTest::newRow("idle, no result: button") << "none"
                                                 << "button" << false << true << int(mrCancel) << 0;
        QTest::newRow("idle, no result, abort clear: button")
            << "none, abort clear"
            << "button" << false << false << int(mrCancel) << 0;
        QTest::newRow("idle, no result: Esc") << "none"
                                              << "Esc" << false << true << int(mrCancel) << 0;
        QTest::newRow("idle, Отмена: button") << "Отмена"
                                              << "button" << false << true << int(mrCancel) << 0;
        QTest::newRow("idle, OK: button") << "OK"
                                          << "button" << false << true << int(mrOk) << 0;
        QTest::newRow("idle, OK: Esc") << "OK"
                                       << "Esc" << false << true << int(mrCancel) << 0;
        QTest::newRow("idle, OK: close box") << "OK"
                                             << "close box" << false << true << int(mrCancel) << 0;

        QTest::newRow("sweep, no result: button")
            << "none"
            << "button" << true << false << int(mrCancel) << 1;
        QTest::newRow("sweep, no result: button twice")
            << "none"
            << "button twice" << true << true << int(mrCancel) << 1;
        QTest::newRow("sweep, Отмена: button") << "Отмена"
                                               << "button" << true << true << int(mrCancel) << 1;
        QTest::newRow("sweep, OK: button") << "OK"
                                           << "button" << true << true << int(mrOk) << 4;
        // Esc and the close box do not stop the sweep; once it has found
        // the base (and set the port to it), the dialog ends as a success.
        QTest::newRow("sweep, no result: Esc") << "none"
                                               << "Esc" << true << true << int(mrOk) << 4;
        QTest::newRow("sweep, OK: close box") << "OK"
                                              << "close box" << true << true << int(mrOk) << 4;
    }
    void secondButtonAndKeys()
    {
        QFETCH(QString, carried);
        QFETCH(QString, input);
        QFETCH(bool, duringSweep);
        QFETCH(bool, closes);
        QFETCH(int, result);
        QFETCH(int, tries);

        // An earlier showing leaves the second button's result.
        if (carried == "OK") {
            app.emulator->setMode(k4800_8N1); // found at the first try
            runDialog([] { click(fComSearch->BitBtn1); });
        } else if (carried == "Отмена") {
            app.emulator->setSilent(true);
            runDialog([] {
                QTimer::singleShot(100, [] { click(fComSearch->BitBtn1); });
                click(fComSearch->BitBtn1);
            });
            app.emulator->setSilent(false);
        } else if (carried == "none, abort clear") {
            AbortSearch = false; // as a sweep ended by a port failure leaves it
        }
        app.emulator->setMode(k19200_8N1);
        app.emulator->clearCommandLog();

        auto press = [input] {
            if (input.startsWith("button"))
                click(fComSearch->BitBtn2);
            else if (input == "Esc")
                QTest::keyClick(fComSearch->BitBtn1, Qt::Key_Escape); // the form previews the key
            else
                fComSearch->close();
        };
        QString shownWith;
        bool closedBySelf = false;
        bool openAfterInput = false;
        BoxWatcher boxes;
        const int got = runDialog(
            [&] {
                shownWith = fComSearch->BitBtn1->text() + "|" + fComSearch->BitBtn2->text();
                if (duringSweep) {
                    QTimer::singleShot(300, press);
                    if (input == "button twice")
                        QTimer::singleShot(500, press);
                    // Still within the first try: whatever the input, the
                    // dialog stays up while the sweep runs.
                    QTimer::singleShot(700, [&] { openAfterInput = fComSearch->isVisible(); });
                    click(fComSearch->BitBtn1);
                } else {
                    press();
                }
                closedBySelf = !fComSearch->isVisible();
            },
            &boxes);

        QCOMPARE(shownWith, "Поиск|" + QString(carried == "OK" ? "OK" : "Отмена"));
        QCOMPARE(closedBySelf, closes);
        if (duringSweep)
            QVERIFY(openAfterInput);
        QCOMPARE(got, result);
        QCOMPARE(pings(), tries);
        QCOMPARE(MessageTexts(boxes), tries == 4
                                          ? QStringList{"Корректные настройки COM-порта найдены"}
                                          : QStringList());
        if (!closes && !duringSweep)
            QVERIFY(AbortSearch); // the press only set it
    }

    // A sweep that finds the settings counts its tries and leaves the focus
    // on the button that accepts them: Enter, the next key, takes them.
    void foundSettingsTakeFocus()
    {
        app.emulator->setMode(k19200_8N1);
        QSignalSpy progress(fComSearch->Progress, &QProgressBar::valueChanged);
        QWidget* focused = nullptr;
        QString progressText;
        connect(fComSearch->Progress, &QProgressBar::valueChanged, this, [&](int value) {
            if (value == 1 && fComSearch->Progress->isVisible())
                progressText = fComSearch->Progress->text();
        });
        const int result = runDialog([&] {
            fComSearch->BitBtn1->setFocus();
            click(fComSearch->BitBtn1);
            focused = fComSearch->focusWidget();
            QTest::keyClick(focused, Qt::Key_Return);
        });
        QCOMPARE(focused, static_cast<QWidget*>(fComSearch->BitBtn2));
        QCOMPARE(result, int(mrOk));
        QCOMPARE(progress.last()[0].toInt(), 4);
        QCOMPARE(progressText, QStringLiteral("попытка 1 из 84"));
    }

    // The base goes away during the second try: the failure recovery's box,
    // then the dialog closes with Cancel. Nothing reports the settings as
    // found, and the sweep's own ending is skipped.
    void portFailureMidSweep()
    {
        app.emulator->setSilent(true);
        Form1->ComPort->Close();
        Form1->ShowPage(1);
        BoxWatcher boxes;
        QList<int> listsBefore;
        // Unplugged as soon as the base has heard the second try's PING; on
        // the UI thread, inside that try's wait.
        int pingsHeard = 0;
        QObject listening;
        connect(
            app.emulator.get(), &emu::PtyEmulator::commandReceived, &listening,
            [&](const emu::SeenCommand& c) {
                if (c.text == "PING" && ++pingsHeard == 2)
                    app.emulator->unplug();
            },
            Qt::QueuedConnection);
        boxes.plan([&](QWidget*) {
            listsBefore = listIndexes();
            click(fComSearch->BitBtn1);
        });
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);

        QCOMPARE(MessageTexts(boxes).size(), 1);
        QVERIFY2(MessageTexts(boxes)[0].startsWith("Ошибка обращения к COM-порту.\r\n"),
                 qPrintable(MessageTexts(boxes)[0]));
        QVERIFY(!fComSearch->isVisible());
        QCOMPARE(pings(), 2);
        QCOMPARE(fComSearch->BitBtn1->text(), QStringLiteral("Поиск"));
        QCOMPARE(fComSearch->SearchTag(), 0);
        QVERIFY(!fComSearch->RxGif->Animate());
        QVERIFY(!AbortSearch);
        QCOMPARE(fComSearch->BitBtn2->text(), QStringLiteral("Отмена"));
        QCOMPARE(TModalForm::ButtonModalResult(fComSearch->BitBtn2), int(mrNone));
        QCOMPARE(listsBefore, (QList<int>{0, 0, 1, 2}));
        QCOMPARE(listIndexes(), (QList<int>{1, 1, 0, 0})); // the second try's, not restored

        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(Form1->bbOpen->text(), QStringLiteral("Открыть"));
        QCOMPARE(Form1->lVersion->text(), QStringLiteral("COM-порт закрыт"));
        QVERIFY(Form1->ComComboBox1->isEnabled());
        QVERIFY(!Form1->bbNext->isEnabled());
        QCOMPARE(PendingCommand, ckNone);
    }

    // The base goes away while the dialog waits for "Поиск": the receiver's
    // failure recovery shows its box, closes the port, and the dialog closes
    // as on Cancel.
    void portFailureWhileIdle()
    {
        BoxWatcher boxes;
        bool closedBySelf = false;
        boxes.plan([&](QWidget*) {
            app.emulator->unplug();
            closedBySelf = AppFixture::waitFor([] { return !fComSearch->isVisible(); }, 5000);
            if (!closedBySelf)
                fComSearch->close();
        });
        boxes.plan([](QWidget* box) { BoxWatcher::clickButton(box, "OK"); });
        QCOMPARE(fComSearch->ShowModal(), int(mrCancel));
        QVERIFY(closedBySelf);
        QCOMPARE(MessageTexts(boxes).size(), 1);
        QVERIFY(MessageTexts(boxes)[0].startsWith("Ошибка обращения к COM-порту.\r\n"));
        QCOMPARE(pings(), 0);
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(fComSearch->BitBtn1->text(), QStringLiteral("Поиск"));
    }
};

RFLINK_TEST_MAIN(TestComSearch)
#include "tst_comsearch.moc"
