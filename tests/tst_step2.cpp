// Step 2 through the program's own windows: open the port, identify the base
// (or search its line parameters), close, refresh the list, failures.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {
const QString kBanner = QStringLiteral(" Устройство: Zarit-540-03 v2.1");

struct PageState {
    QString caption;
    bool listEnabled;
    QString label;
    QColor colour;
    bool next;
    bool portOpen;
    TCommandKind pending;
};

PageState pageState()
{
    return {Form1->bbOpen->text(),  Form1->ComComboBox1->isEnabled(), Form1->lVersion->text(),
            Form1->VersionColour(), Form1->bbNext->isEnabled(),       Form1->ComPort->Connected(),
            PendingCommand};
}

#define COMPARE_PAGE(actual, expected)                                                             \
    do {                                                                                           \
        const PageState a_ = (actual), e_ = (expected);                                            \
        QCOMPARE(a_.caption, e_.caption);                                                          \
        QCOMPARE(a_.listEnabled, e_.listEnabled);                                                  \
        QCOMPARE(a_.label, e_.label);                                                              \
        QCOMPARE(a_.colour, e_.colour);                                                            \
        QCOMPARE(a_.next, e_.next);                                                                \
        QCOMPARE(a_.portOpen, e_.portOpen);                                                        \
        QCOMPARE(int(a_.pending), int(e_.pending));                                                \
    } while (0)

const PageState kClosed{"Открыть", true, "COM-порт закрыт", TForm1::clRed, false, false, ckNone};
const PageState kIdentified{"Закрыть", false, kBanner, TForm1::clGreen, true, true, ckNone};
const PageState kNotIdentified{
    "Закрыть", false, "Устройство не подключено", TForm1::clRed, false, true, ckVersion};

} // namespace

class TestStep2 : public QObject {
    Q_OBJECT
    AppFixture app;

    void clickOpen() { QTest::mouseClick(Form1->bbOpen, Qt::LeftButton); }

    // A picture a label would load if it took its text for markup.
    QTemporaryDir m_files;
    QByteArray imageFile()
    {
        const QString path = m_files.filePath(QStringLiteral("big.png"));
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path);
        return path.toLocal8Bit();
    }

private slots:
    void init()
    {
        app.start();
        Form1->ShowPage(1);
    }
    void cleanup() { app.stop(); }

    // Open → identified at once; close; open again, where identification
    // starts from red and the page shows the identifying state meanwhile.
    void openIdentifyCloseReopen()
    {
        BoxWatcher boxes;
        clickOpen();
        COMPARE_PAGE(pageState(), kIdentified);
        QCOMPARE(app.emulator->commandLog().size(), 1);
        QCOMPARE(app.emulator->commandLog()[0].text, QByteArray("GETVER"));

        clickOpen();
        COMPARE_PAGE(pageState(), kClosed);

        app.emulator->setBannerDelayMs(400);
        PageState during{};
        QTimer::singleShot(150, [&] { during = pageState(); });
        clickOpen();
        COMPARE_PAGE(during,
                     (PageState{"Закрыть", false, "", TForm1::clRed, false, true, ckVersion}));
        COMPARE_PAGE(pageState(), kIdentified);
        QCOMPARE(MessageTexts(boxes), QStringList());
    }

    // Silent base: the search dialog opens at once, without a question; it
    // is cancelled; a banner the base sends later still identifies it.
    void silentBaseCancelledThenLateBanner()
    {
        app.emulator->setSilent(true);
        BoxWatcher boxes;
        boxes.plan([](QWidget* w) { w->close(); }, 50);
        clickOpen();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].objectName, QStringLiteral("fComSearch"));
        QVERIFY2(boxes.boxes[0].atMs >= 950, "the dialog comes after the 1000 ms GETVER wait");
        COMPARE_PAGE(pageState(), kNotIdentified);

        app.emulator->setSilent(false);
        app.emulator->sendRaw("Zarit-540-03 v2.1\r\n");
        QVERIFY(AppFixture::waitFor([] { return Form1->BaseIdentified(); }));
        COMPARE_PAGE(pageState(), kIdentified);
    }

    // What the page ends with matches what the base and the port went
    // through while the auto-search dialog was up: a banner that came while
    // it stood idle identifies the base; a close during a sweep that then
    // found the base ends as the success it is (the port runs at the found
    // settings), so the base is asked again and identified.
    void dialogOutcomeIdentifies_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("banner while the dialog is idle") << "late banner";
        QTest::newRow("Esc during a sweep that is answered") << "Esc";
        QTest::newRow("close box during a sweep that is answered") << "close box";
    }
    void dialogOutcomeIdentifies()
    {
        QFETCH(QString, how);
        BoxWatcher boxes;
        if (how == "late banner") {
            app.emulator->setBannerDelayMs(1500); // beyond the 1000 ms GETVER wait
            boxes.plan([](QWidget*) {
                AppFixture::waitFor([] { return Form1->BaseIdentified(); }, 5000);
                fComSearch->close();
            });
        } else {
            app.emulator->setMode({19200, 8, emu::Parity::None, 1}); // the sweep's fourth try
            boxes.plan([how](QWidget*) {
                QTimer::singleShot(300, [how] {
                    if (how == "Esc")
                        QTest::keyClick(fComSearch->BitBtn1, Qt::Key_Escape);
                    else
                        fComSearch->close();
                });
                QTest::mouseClick(fComSearch->BitBtn1, Qt::LeftButton);
            });
        }
        clickOpen();
        QVERIFY(!fComSearch->isVisible());
        COMPARE_PAGE(pageState(), kIdentified);
        if (how != "late banner") {
            QCOMPARE(MessageTexts(boxes), QStringList{"Корректные настройки COM-порта найдены"});
            QCOMPARE(app.emulator->commandLog().last().text, QByteArray("GETVER"));
            QCOMPARE(Form1->ComPort->BaudRate, br19200);
        }
    }

    // The base runs at 19200 with 7 data bits, even parity, one stop bit;
    // the port starts at 4800 7E2. The sweep's fourth try (8N1 at 19200) is
    // the first the pty carries to the device; the PONG reports 7E1, and
    // the port ends at 19200 with that format. The second GETVER identifies.
    void searchFindsTheBase()
    {
        app.emulator->setMode({19200, 7, emu::Parity::Even, 1});
        BoxWatcher boxes;
        QString buttonDuringInfo;
        QStringList listsAfter;
        boxes.plan([&](QWidget*) {
            QTest::mouseClick(fComSearch->BitBtn1, Qt::LeftButton); // the whole sweep
            listsAfter = QStringList{
                fComSearch->cbBaudRate->currentText(), fComSearch->cbByteSize->currentText(),
                fComSearch->cbStopBits->currentText(), fComSearch->cbParity->currentText()};
            QTest::mouseClick(fComSearch->BitBtn2, Qt::LeftButton);
        });
        boxes.plan([&](QWidget* box) {
            buttonDuringInfo = fComSearch->BitBtn2->text();
            BoxWatcher::clickButton(box, "OK");
        });
        clickOpen();

        QCOMPARE(MessageTexts(boxes), QStringList{"Корректные настройки COM-порта найдены"});
        QCOMPARE(boxes.boxes[1].icon, QStringLiteral("information"));
        QCOMPARE(buttonDuringInfo, QStringLiteral("OK"));
        QCOMPARE(listsAfter, (QStringList{"19200", "7  бит", "1 ", "Дополнение до четности"}));

        struct Seen {
            QByteArray text;
            int baud;
            bool twoStop;
            bool matched;
        };
        QList<Seen> seen;
        for (const emu::SeenCommand& c : app.emulator->commandLog())
            seen.append({c.text, c.baud, c.twoStopBits, c.matched});
        const QList<Seen> expected{{"GETVER", 4800, true, false}, {"PING", 4800, false, false},
                                   {"PING", 9600, false, false},  {"PING", 14400, false, false},
                                   {"PING", 19200, false, true},  {"GETVER", 19200, false, true}};
        QCOMPARE(seen.size(), expected.size());
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i].text, expected[i].text);
            QCOMPARE(seen[i].baud, expected[i].baud);
            QCOMPARE(seen[i].twoStop, expected[i].twoStop);
            QCOMPARE(seen[i].matched, expected[i].matched);
        }

        TComPort* port = Form1->ComPort;
        QCOMPARE(port->BaudRate, br19200);
        QCOMPARE(port->DataBits, dbSeven);
        QCOMPARE(port->StopBits, sbOneStopBit);
        QCOMPARE(port->Parity.Bits, prEven);
        QCOMPARE(port->serialPort()->baudRate(), 19200);
        COMPARE_PAGE(pageState(), kIdentified);
    }

    // A banner is the device's text, shown as it is: markup in it is not
    // rendered, and nothing it names (an image file) is read.
    void hostileBannerShownAsText_data()
    {
        QTest::addColumn<QByteArray>("banner");
        QTest::newRow("markup") << QByteArray("Zarit <b>X</b><font color=red size=7>Y</font>"
                                              "<a href=\"file:///etc/passwd\">L</a>");
        QTest::newRow("image") << QByteArray("Zarit 540 <img src=\"") + imageFile() + "\">";
        QTest::newRow("entities") << QByteArray("ZARIT &lt;&amp; a&b <x> &#65;");
    }
    void hostileBannerShownAsText()
    {
        QFETCH(QByteArray, banner);
        app.emulator->setBanner(banner);
        clickOpen();
        QVERIFY(Form1->BaseIdentified());
        const QString line = QString::fromLatin1(banner);
        QCOMPARE(Form1->lVersion->text(), QStringLiteral(" Устройство: ") + line);
        VerifyShownAsText(Form1->lVersion);
        QVERIFY(TrafficLogLines().contains(line));
    }

    // No ports and no selection: the open tries the empty name and ends in
    // the failure recovery's box.
    void openWithoutSelection()
    {
        Form1->ComComboBox1->clear();
        BoxWatcher boxes;
        clickOpen();
        QCOMPARE(MessageTexts(boxes),
                 QStringList{"Ошибка обращения к COM-порту.\r\nНе могу открыть COM порт (win error "
                             "code: 2)\r\nCOM-порт не выбран: выберите порт в списке или нажмите "
                             "\"Обновить\"."});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(Form1->ComPort->Port, QString());
        COMPARE_PAGE(pageState(), kClosed);
        // The recovery lists the ports anew and selects the first.
        QCOMPARE(Form1->ComComboBox1->currentIndex(), 0);
    }

    // A second copy of the program finds the base taken and is told why.
    void openWhileAnotherProgramHoldsThePort()
    {
        TComPort first;
        first.Port = app.emulator->slavePath();
        first.Open();
        QVERIFY(first.Connected());
        BoxWatcher boxes;
        clickOpen();
        QCOMPARE(MessageTexts(boxes),
                 QStringList{"Ошибка обращения к COM-порту.\r\nНе могу открыть COM порт (win "
                             "error code: 16)\r\n" +
                             app.emulator->slavePath() +
                             ": порт занят другой программой (терминал или вторая копия этой "
                             "программы). Закройте её и повторите."});
        COMPARE_PAGE(pageState(), kClosed);
        QVERIFY(first.Connected());
    }

    // A USB adapter is offered also by its by-id link, whose tooltip tells
    // which device it names; the link opens like the port itself.
    void byIdLinkOffered()
    {
        QTemporaryDir byId;
        const QString link = byId.filePath("usb-Zarit_USB-Serial_A1B2C3-if00-port0");
        QVERIFY(QFile::link(app.emulator->slavePath(), link));
        QVERIFY(QFile::link("/dev/nonexistent-tty", byId.filePath("usb-Gone-if00-port0")));
        TComPort::SetByIdFolder(byId.path());
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        TComPort::SetByIdFolder(QString());

        TComComboBox* list = Form1->ComComboBox1;
        const int i = list->findText(link);
        QVERIFY2(i >= 0, "the link is listed");
        QCOMPARE(list->findText(byId.filePath("usb-Gone-if00-port0")), -1); // names nothing
        QCOMPARE(list->itemData(i, Qt::ToolTipRole).toString(),
                 Qt::convertFromPlainText(link + "\nСсылка на " + app.emulator->slavePath()));
        list->setCurrentIndex(i);
        QCOMPARE(list->toolTip(), list->itemData(i, Qt::ToolTipRole).toString());
        clickOpen();
        COMPARE_PAGE(pageState(), kIdentified);
        QCOMPARE(Form1->ComPort->Port, link);
    }

    // The facts of an adapter, one a line; they come from the device, so the
    // list shows them as text whatever they hold.
    void portDescription_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("vid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing known") << ""
                                       << "" << -1 << "/dev/ttyUSB0";
        QTest::newRow("USB adapter")
            << "FT232R USB UART"
            << "A50285BI" << 0x0403
            << "/dev/ttyUSB0\nОписание: FT232R USB UART\nИзготовитель: FTDI\nСерийный номер: "
               "A50285BI\nUSB: 0403:6001";
        QTest::newRow("markup in the description")
            << "<b>x</b>"
            << "" << -1 << "/dev/ttyUSB0\nОписание: <b>x</b>\nИзготовитель: FTDI";
    }
    void portDescription()
    {
        QFETCH(QString, description);
        QFETCH(QString, serial);
        QFETCH(int, vid);
        QFETCH(QString, expected);
        const QString text =
            FormatPortDescription("/dev/ttyUSB0", "/dev/ttyUSB0", description,
                                  description.isEmpty() ? QString() : QStringLiteral("FTDI"),
                                  serial, vid, vid < 0 ? -1 : 0x6001);
        QCOMPARE(text, expected);
        QVERIFY(!Qt::convertFromPlainText(text).contains("<b>"));
    }

    // The base goes away while GETVER waits: the failure recovery runs and
    // the step ends there, without opening the search on a closed port.
    void unplugWhileIdentifying()
    {
        app.emulator->setBannerDelayMs(800);
        BoxWatcher boxes;
        QTimer::singleShot(200, [this] { app.emulator->unplug(); });
        clickOpen();
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith("Ошибка обращения к COM-порту.\r\n"),
                 qPrintable(boxes.boxes[0].text));
        COMPARE_PAGE(pageState(), kClosed);
        QVERIFY(!fComSearch->isVisible());
    }

    void closeWhilePending_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("closes");
        QTest::newRow("late banner awaited") << int(ckVersion) << true;
        QTest::newRow("line mode being written") << int(ckSetLineParams) << false;
        QTest::newRow("signal polling") << int(ckSignal) << false;
    }
    void closeWhilePending()
    {
        QFETCH(int, pending);
        QFETCH(bool, closes);
        clickOpen();
        PendingCommand = TCommandKind(pending);
        BoxWatcher boxes;
        clickOpen();
        if (closes) {
            QCOMPARE(MessageTexts(boxes), QStringList());
            COMPARE_PAGE(pageState(), kClosed);
        } else {
            QCOMPARE(MessageTexts(boxes), QStringList{"Выполняется обработка предыдущей команды"});
            QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
            PageState still = kIdentified;
            still.pending = TCommandKind(pending);
            COMPARE_PAGE(pageState(), still);
        }
    }

    // The port settings dialog may open the port without touching the page:
    // the button still reads "Открыть", yet a press closes the port.
    void branchFollowsThePort()
    {
        app.openPort();
        clickOpen();
        COMPARE_PAGE(pageState(), kClosed);
    }

    // Coming back to step 2: "Далее >>" follows the port and the label's
    // colour, also after Ctrl+N forced it on.
    void nextOnReturn()
    {
        clickOpen();
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QTest::mouseClick(Form1->bbBack, Qt::LeftButton);
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QVERIFY(Form1->bbNext->isEnabled());

        clickOpen(); // closed
        app.emulator->setSilent(true);
        BoxWatcher boxes;
        boxes.plan([](QWidget* w) { w->close(); });
        clickOpen(); // not identified
        QTest::keyClick(Form1->bbOpen, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(Form1->bbNext->isEnabled());
        QTest::mouseClick(Form1->bbNext, Qt::LeftButton);
        QTest::mouseClick(Form1->bbBack, Qt::LeftButton);
        QVERIFY(!Form1->bbNext->isEnabled());
    }

    void refresh_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("portsAfter");
        QTest::addColumn<QString>("expected");
        const QStringList all{"COM2", "com3", "COM10"};
        QTest::newRow("selection still there") << "COM2" << all << "COM2";
        QTest::newRow("selection gone") << "COM2" << QStringList{"com3", "COM10"} << "";
        QTest::newRow("first entry selected") << "" << all << "";
        QTest::newRow("nothing selected") << "-" << all << "";
    }
    // "" stands for the first entry, "-" for no selection.
    void refresh()
    {
        QFETCH(QString, selected);
        QFETCH(QStringList, portsAfter);
        QFETCH(QString, expected);
        TComComboBox* list = Form1->ComComboBox1;
        for (const char* p : {"COM2", "com3", "COM10"})
            TComPort::AddExtraPort(p);
        list->RefreshPorts();
        // Case is ignored in the order: COM10 before COM2 before com3.
        const int first = list->findText("COM10");
        QVERIFY(first >= 0);
        QCOMPARE(list->itemText(first + 1), QStringLiteral("COM2"));
        QCOMPARE(list->itemText(first + 2), QStringLiteral("com3"));

        list->setCurrentIndex(selected == "-"      ? -1
                              : selected.isEmpty() ? 0
                                                   : list->findText(selected));
        const QString portName = Form1->ComPort->Port;
        TComPort::ClearExtraPorts();
        TComPort::AddExtraPort(app.emulator->slavePath());
        for (const QString& p : portsAfter)
            TComPort::AddExtraPort(p);
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        QCOMPARE(list->currentText(), expected.isEmpty() ? list->itemText(0) : expected);
        QCOMPARE(list->currentIndex(), expected.isEmpty() ? 0 : list->findText(expected));
        QCOMPARE(Form1->ComPort->Port, portName);
    }

    // With the port open the list stays disabled, and the refresh keeps the
    // open port's entry selected.
    void refreshWhileOpen()
    {
        clickOpen();
        TComPort::AddExtraPort("COM2");
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        QVERIFY(!Form1->ComComboBox1->isEnabled());
        QCOMPARE(Form1->ComComboBox1->currentText(), app.emulator->slavePath());
        QVERIFY(Form1->ComComboBox1->findText("COM2") >= 0);
    }

    // Picking an entry gives the port its name; nothing is opened.
    void pickEntry()
    {
        TComPort::AddExtraPort("COM2");
        Form1->ComComboBox1->RefreshPorts();
        Form1->ComComboBox1->setCurrentIndex(0);
        Form1->ComComboBox1->setFocus();
        QTest::keyClick(Form1->ComComboBox1, Qt::Key_Down);
        QCOMPARE(Form1->ComPort->Port, Form1->ComComboBox1->itemText(1));
        QVERIFY(!Form1->ComPort->Connected());
    }
};

RFLINK_TEST_MAIN(TestStep2)
#include "tst_step2.moc"
