// Text from the device, the port list and the engineer goes through every
// place of the program where Qt may read markup; each shows the characters
// as written: no styling, no picture, no file opened, no character lost.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/CPort.h"
#include "platform/TComComboBox.h"
#include "port/uComSettings.h"
#include "report/uReport.h"
#include "steps/uDeviceTable.h"
#include "windows/uReportForm.h"
#include "windows/uSignalChart.h"
#include "windows/uSignalHistoryForm.h"
#include "windows/uTerm.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

namespace {

// What a sink with this format lays out: markup, if Qt takes the text for
// it, rendered as a rich-text label renders it.
QString shown(const QString& text, Qt::TextFormat format)
{
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString shown(const QLabel* label) { return shown(label->text(), label->textFormat()); }

// The report as its page lays out, in the PDF as in a browser.
QString shownReport()
{
    QTextDocument doc;
    doc.setHtml(ReportHtml(CollectReportData()));
    return doc.toPlainText();
}

// A device field holds exactly 17 characters: the text cut or filled to fit.
QByteArray deviceField(const QString& text)
{
    return text.leftJustified(17, QLatin1Char('-'), true).toLatin1();
}

} // namespace

#define VERIFY_SHOWS(haystack, needle)                                                             \
    QVERIFY2((haystack).contains(needle), qPrintable(QStringLiteral("shown: \"%1\"").arg(haystack)))

class TestPlainText : public QObject {
    Q_OBJECT
    AppFixture app;
    QTemporaryDir tmp;

    // One table for every source below.
    void hostile()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("picture") << QStringLiteral("<img src=x>");
        QTest::newRow("bold left open") << QStringLiteral("<b>B");
        QTest::newRow("entity") << QStringLiteral("&amp;");
        // The tag left open, as a 17-character field holds it: a label taking
        // it for markup reads the terminal.
        QTest::newRow("open tag on a device") << QStringLiteral("<img src=/dev/tty");
        QTest::newRow("line break") << QStringLiteral("a\n<i>b");
    }

private slots:
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    // The base's banner: step 2's label and the report.
    void banner_data() { hostile(); }
    void banner()
    {
        QFETCH(QString, text);
        if (text.contains(QLatin1Char('\n')))
            QSKIP("a device's reply is one line");
        const QString banner = QStringLiteral("Zarit ") + text;
        app.emulator->setBanner(banner.toLatin1());
        Form1->ShowPage(1);
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        QVERIFY(Form1->BaseIdentified());
        VERIFY_SHOWS(shown(Form1->lVersion), banner);
        VERIFY_SHOWS(shownReport(), banner);
    }

    // Addresses from the base's table: the device table and, once polled,
    // the history window (its chart's legend, statistics and alignment
    // list) and the report's signal table.
    void addresses_data() { hostile(); }
    void addresses()
    {
        QFETCH(QString, text);
        if (text.contains(QLatin1Char('\n')))
            QSKIP("a device's reply is one line");
        const QByteArray address = deviceField(text);
        QList<emu::Subscriber> subscribers = emu::DeviceModel::sampleSubscribers(1);
        subscribers[0].address = address;
        app.enterMappedNetwork(subscribers);
        QCOMPARE(Form1->ListView1->Cell(1, TDeviceTable::colAddress), QString::fromLatin1(address));
        const QModelIndex cell = Form1->ListView1->model()->index(1, TDeviceTable::colAddress);
        QCOMPARE(shown(cell.data().toString(), Qt::PlainText), QString::fromLatin1(address));

        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        QVERIFY(AppFixture::waitFor([&] { return app.emulator->commandLog().size() >= 2; }, 10000));
        QVERIFY(AppFixture::waitFor([] { return Form1->sbRSSI->isEnabled(); }, 3000));
        QTest::mouseClick(Form1->sbRSSI, Qt::LeftButton);
        QVERIFY(AppFixture::waitFor([] { return !Form1->SignalThread; }, 5000));
        const QString shownAddress = QString::fromLatin1(address);

        QTest::mouseClick(Form1->sbHistory, Qt::LeftButton);
        QVERIFY(fSignalHistory && fSignalHistory->isVisible());
        const QStringList legend = fSignalHistory->Chart->LegendTexts();
        QCOMPARE(legend.size(), 1);
        VERIFY_SHOWS(legend[0], shownAddress);
        QCOMPARE(fSignalHistory->tStats->item(0, TfSignalHistory::colAddress)->text(),
                 shownAddress);
        VERIFY_SHOWS(fSignalHistory->cbAlign->itemText(0), shownAddress);

        const QString report = shownReport();
        QCOMPARE(report.count(shownAddress), 2); // device table, signal table
    }

    // A port's name from the command line or the settings: the port list's
    // tip, the box when it fails to open, the port settings dialog, the
    // terminal's status line and the report.
    void portName_data() { hostile(); }
    void portName()
    {
        QFETCH(QString, text);
        const QString path = tmp.filePath(text);
        TComPort::AddExtraPort(path);
        Form1->ShowPage(1);
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton); // "Обновить список"
        TComComboBox* list = Form1->ComComboBox1;
        const int i = list->findText(path);
        QVERIFY(i >= 0);
        list->setCurrentIndex(i);
        Form1->ComComboBox1Change();
        QCOMPARE(Form1->ComPort->Port, path);
        VERIFY_SHOWS(shown(list->toolTip(), Qt::AutoText), path);

        QString boxText;
        BoxWatcher boxes;
        boxes.plan([&](QWidget* w) {
            if (auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                boxText = shown(label);
            BoxWatcher::clickButton(w, QStringLiteral("OK"));
        });
        QTest::mouseClick(Form1->bbOpen, Qt::LeftButton);
        QVERIFY(boxes.waitForBoxes(1));
        VERIFY_SHOWS(boxText, path);

        QString dialogText;
        boxes.plan([&](QWidget* w) {
            if (auto* d = qobject_cast<TfComSettings*>(w)) {
                dialogText = shown(d->pCOMName);
                d->reject();
            }
        });
        Form1->COM2->trigger();
        QCOMPARE(dialogText, path);

        fTerm->show();
        QVERIFY(AppFixture::waitFor([] { return !fTerm->lStatus->text().isEmpty(); }));
        VERIFY_SHOWS(shown(fTerm->lStatus), path);
        VERIFY_SHOWS(shownReport(), path);
    }

    // A network port's address as the engineer types it: refused, the box
    // quotes it as typed.
    void networkAddress_data() { hostile(); }
    void networkAddress()
    {
        QFETCH(QString, text);
        const QString typed = QStringLiteral("rfc2217://") + text;
        Form1->ShowPage(1);
        QString boxText;
        BoxWatcher boxes;
        boxes.plan([&](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            QVERIFY(dialog);
            dialog->setTextValue(typed);
            dialog->accept();
        });
        boxes.plan([&](QWidget* w) {
            if (auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                boxText = shown(label);
            BoxWatcher::clickButton(w, QStringLiteral("OK"));
        });
        boxes.plan([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        TComComboBox* list = Form1->ComComboBox1;
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End); // "Сетевой порт…"
        QCOMPARE(boxes.boxes.size(), 3);
        VERIFY_SHOWS(boxText, typed);
    }

    // What the engineer types for the report.
    void remarks_data() { hostile(); }
    void remarks()
    {
        QFETCH(QString, text);
        BoxWatcher boxes;
        boxes.plan([&](QWidget* w) {
            auto* form = qobject_cast<TfReport*>(w);
            QVERIFY(form);
            form->eRemarks->setPlainText(text);
            QTest::mouseClick(form->bbSave, Qt::LeftButton);
        });
        boxes.plan([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }); // the file dialog
        Form1->N9->trigger();
        QVERIFY(boxes.waitForBoxes(2));
        const QString report = shownReport();
        VERIFY_SHOWS(report, text);
    }
};

RFLINK_TEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
