// The port settings dialog, opened from the menu as the user does, on the
// real port of an emulated base.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestHelpers.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "port/uComSettings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Typed as from a keyboard, character by character; "\b" is backspace.
void type(QLineEdit* field, const QString& text)
{
    // Each character goes in as its own key event, so the field's key filter sees and may refuse
    // it singly; setText() would bypass that.
    field->setFocus();
    for (QChar c : text) {
        if (c == QLatin1Char('\b')) {
            QTest::keyClick(field, Qt::Key_Backspace);
            continue;
        }
        // toLatin1() gives 0 for a character outside Latin-1, so a Cyrillic letter matches no
        // range and is sent as Key_unknown, as are blanks and signs. 'a' becomes 'A', whose code
        // is Qt::Key_A.
        const char latin = c.toLatin1();
        const Qt::Key key = (latin >= '0' && latin <= '9') || (latin >= 'a' && latin <= 'z')
                                ? Qt::Key(QChar(latin).toUpper().unicode())
                            : c == QLatin1Char('.') ? Qt::Key_Period
                                                    : Qt::Key_unknown;
        // The event's text carries the real character, so a character sent as Key_unknown still
        // reaches the field as typed.
        QTest::sendKeyEvent(QTest::Press, field, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, key, QString(c), Qt::NoModifier);
    }
}

// Empties the field through its key handling, as a user would. A failed QCOMPARE marks the test as
// failed but returns from this helper only, not from its caller.
void clear(QLineEdit* field)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString());
}

// The order must match the "indexes" column of table() and the literal index lists in the tests,
// which are paired with it by position: baud, data, stop, parity, RTS, DTR.
QList<QComboBox*> lists(TfComSettings* d)
{
    return {d->cbBaudRate, d->cbByteSize, d->cbStopBits, d->cbParity, d->cbRTS, d->cbDTR};
}
// Same order as Settings::timeouts, because the tests pair fields(d)[i] with timeouts[i].
QList<QLineEdit*> fields(TfComSettings* d)
{
    return {d->eWTTM, d->eWTTC, d->eRIT, d->eRTTM, d->eRTTC};
}

// Everything the dialog can set, in the order of its controls.
struct Settings {
    // The tests fill this struct by position in braces, so reordering its members means reordering
    // every such list.
    TBaudRate br;
    TDataBits db;
    TStopBits sb;
    TParityBits pr;
    TRTSFlowControl rts;
    TDTRFlowControl dtr;
    // Must hold five entries: setPort() reads indexes 0 to 4 without checking the size.
    QList<int>
        timeouts; // write multiplier, write constant, read interval, read multiplier, read constant

    // QCOMPARE needs this to compare two Settings; one call then covers every port value the
    // dialog can set.
    bool operator==(const Settings& o) const
    {
        return br == o.br && db == o.db && sb == o.sb && pr == o.pr && rts == o.rts &&
               dtr == o.dtr && timeouts == o.timeouts;
    }
};

// Returns a copy, so a snapshot taken before the dialog opens can be compared with the port's
// values afterwards.
Settings portSettings()
{
    const TComPort* p = Form1->ComPort;
    return {p->BaudRate,
            p->DataBits,
            p->StopBits,
            p->Parity.Bits,
            p->FlowControl.ControlRTS,
            p->FlowControl.ControlDTR,
            {p->Timeouts.WriteTotalMultiplier, p->Timeouts.WriteTotalConstant,
             p->Timeouts.ReadInterval, p->Timeouts.ReadTotalMultiplier,
             p->Timeouts.ReadTotalConstant}};
}

// Writes the port's values directly, without the dialog. Tests that need the port open call
// app.openPort() after this.
void setPort(const Settings& s)
{
    TComPort* p = Form1->ComPort;
    p->BaudRate = s.br;
    p->DataBits = s.db;
    p->StopBits = s.sb;
    p->Parity.Bits = s.pr;
    p->FlowControl.ControlRTS = s.rts;
    p->FlowControl.ControlDTR = s.dtr;
    p->Timeouts.WriteTotalMultiplier = s.timeouts[0];
    p->Timeouts.WriteTotalConstant = s.timeouts[1];
    p->Timeouts.ReadInterval = s.timeouts[2];
    p->Timeouts.ReadTotalMultiplier = s.timeouts[3];
    p->Timeouts.ReadTotalConstant = s.timeouts[4];
}

// QCOMPARE finds this overload by argument type and prints its result when two Settings differ. It
// frees the string with delete[], hence qstrdup. The timeouts 1 to 5 appear as [1,2,3,4,5].
char* toString(const Settings& s)
{
    QStringList t;
    for (int v : s.timeouts)
        t << QString::number(v);
    return qstrdup(QStringLiteral("br%1 db%2 sb%3 pr%4 rts%5 dtr%6 [%7]")
                       .arg(s.br)
                       .arg(s.db)
                       .arg(s.sb)
                       .arg(s.pr)
                       .arg(s.rts)
                       .arg(s.dtr)
                       .arg(t.join(','))
                       .toUtf8()
                       .constData());
}

// The dialog as the user opens it from the menu; `act` runs once it is up.
void openDialog(BoxWatcher& boxes, std::function<void(TfComSettings*)> act)
{
    // The plan must be laid before the menu action is triggered, as the tests read what `act`
    // collected as soon as openDialog() returns. `act` is captured by value, so the plan owns its
    // copy.
    boxes.plan([act](QWidget* w) {
        auto* d = qobject_cast<TfComSettings*>(w);
        // If some other window comes up, this fails the test and leaves the lambda before `act`
        // can use a null pointer.
        QVERIFY(d);
        act(d);
    });
    Form1->COM2->trigger();
}

// Differs from the dialog's defaults in every field, timeouts included, so a default that was not
// applied shows up in defaultsThenApply().
const Settings kSomeSettings{br115200,   dbSeven,      sbTwoStopBits,  prOdd,
                             rtsDisable, dtrHandshake, {1, 2, 3, 4, 5}};

} // namespace

// Lets addColumn and QFETCH carry a Settings inside a QVariant. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Settings)

class TestComSettings : public QObject {
    Q_OBJECT
    AppFixture app;

    // Shared by portToDialog and dialogToPort, so both directions are held to the same mapping. It
    // stands outside the slots section, or Qt Test would run it as a test. Between them the rows
    // use every index expected of each list: baud 0 to 6, data and stop 0 to 1, parity 0 to 2, RTS
    // 0 to 3, DTR 0 to 2.
    void table()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QList<int>>("indexes"); // baud, data, stop, parity, RTS, DTR
        // Five different timeouts, so two fields swapped by mistake would be noticed.
        QTest::newRow("4800 7E2, RTS and DTR disabled")
            << Settings{br4800,     dbSeven,    sbTwoStopBits,  prEven,
                        rtsDisable, dtrDisable, {1, 2, 3, 4, 5}}
            << QList<int>{0, 0, 1, 2, 0, 0};
        // Zero timeouts have to appear as "0" and be accepted back, not be treated as empty.
        QTest::newRow("9600 8N1, RTS disabled, DTR enabled")
            << Settings{br9600,     dbEight,   sbOneStopBit,   prNone,
                        rtsDisable, dtrEnable, {0, 0, 0, 0, 0}}
            << QList<int>{1, 1, 0, 0, 0, 1};
        // 99999 is the largest whole number that fits the five characters a field lets the user
        // type. The indexes read: third baud rate, eight bits, one stop bit, even parity, RTS
        // toggle, DTR handshake.
        QTest::newRow("14400 8E1, RTS toggle, DTR handshake")
            << Settings{br14400,   dbEight,      sbOneStopBit,         prEven,
                        rtsToggle, dtrHandshake, {99999, 7, 60, 0, 12}}
            << QList<int>{2, 1, 0, 2, 3, 2};
        QTest::newRow("19200 8N1, both handshake")
            << Settings{br19200,      dbEight,      sbOneStopBit,        prNone,
                        rtsHandshake, dtrHandshake, {10, 20, 30, 40, 50}}
            << QList<int>{3, 1, 0, 0, 2, 2};
        QTest::newRow("38400 7O2, RTS enabled, DTR disabled")
            << Settings{br38400,   dbSeven,    sbTwoStopBits,          prOdd,
                        rtsEnable, dtrDisable, {50, 200, 200, 50, 400}}
            << QList<int>{4, 0, 1, 1, 1, 0};
        QTest::newRow("57600 7N2, RTS toggle, DTR enabled")
            << Settings{br57600,   dbSeven,   sbTwoStopBits,  prNone,
                        rtsToggle, dtrEnable, {5, 4, 3, 2, 1}}
            << QList<int>{5, 0, 1, 0, 3, 1};
        QTest::newRow("115200 8O1, RTS enabled, DTR enabled") << Settings{br115200,
                                                                          dbEight,
                                                                          sbOneStopBit,
                                                                          prOdd,
                                                                          rtsEnable,
                                                                          dtrEnable,
                                                                          {8, 80, 800, 8000, 80000}}
                                                              << QList<int>{6, 1, 0, 1, 1, 1};
    }

private slots:
    // Qt Test calls init() and cleanup() around each data row, so a row starts with a freshly
    // started application and not with the port values of the row before.
    void init() { app.start(); }
    void cleanup() { app.stop(); }

    void portToDialog_data() { table(); }
    void portToDialog()
    {
        QFETCH(Settings, settings);
        QFETCH(QList<int>, indexes);
        setPort(settings);
        QList<int> shown;
        QStringList texts;
        QString name;
        BoxWatcher boxes;
        // The lambda only collects. The comparisons wait until the dialog is gone, because a
        // failing QCOMPARE in here would return before the click that closes it.
        openDialog(boxes, [&](TfComSettings* d) {
            for (QComboBox* l : lists(d))
                shown << l->currentIndex();
            for (QLineEdit* e : fields(d))
                texts << e->text();
            name = d->pCOMName->text();
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(shown, indexes);
        QStringList expected;
        for (int v : settings.timeouts)
            expected << QString::number(v);
        QCOMPARE(texts, expected);
        QCOMPARE(name, app.emulator->slavePath());
        // The dialog was left by its cancel button, so showing the values must not have altered
        // the port.
        QCOMPARE(portSettings(), settings);
    }

    // A port's name comes from the user or the settings file: shown as written.
    void portNameShownAsText()
    {
        // Holds tags and an ampersand, which a label that detects rich text would render instead
        // of printing.
        const QString name = QStringLiteral("/dev/<b>tty</b>&<img src=\"nowhere.png\">");
        Form1->ComPort->Port = name;
        QString shown;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            shown = d->pCOMName->text();
            // text() returns the string as it was set, however the label draws it, so the
            // comparison below could not tell markup from plain text by itself.
            VerifyShownAsText(d->pCOMName);
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(shown, name);
    }

    // The user sets every control; the port starts elsewhere in every field.
    void dialogToPort_data() { table(); }
    void dialogToPort()
    {
        QFETCH(Settings, settings);
        QFETCH(QList<int>, indexes);
        // No row of table() uses these baud, data, stop, parity or timeout values. RTS and DTR
        // have no spare value, so each takes the next one, wrapping round: (3 + 1) % 4 gives 0. A
        // control that fails to reach the port therefore leaves a visible difference.
        setPort({br56000,
                 dbFive,
                 sbOne5StopBits,
                 prSpace,
                 TRTSFlowControl((settings.rts + 1) % 4),
                 TDTRFlowControl((settings.dtr + 1) % 3),
                 {77, 77, 77, 77, 77}});
        app.openPort();
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            for (int i = 0; i < 6; ++i) {
                PickListEntry(lists(d)[i], indexes[i]);
                // A failure inside PickListEntry returns from that helper only; without this check
                // the loop would go on with the wrong entry selected.
                if (QTest::currentTestFailed())
                    return;
            }
            for (int i = 0; i < 5; ++i) {
                clear(fields(d)[i]);
                type(fields(d)[i], QString::number(settings.timeouts[i]));
            }
            QTest::mouseClick(d->bbOK, Qt::LeftButton);
        });
        QVERIFY(!fComSettings->isVisible());
        QCOMPARE(portSettings(), settings);
        QVERIFY(Form1->ComPort->Connected());
        // The dialog itself is recorded as the first box, so a count of one means that no warning
        // or error followed it.
        QCOMPARE(boxes.boxes.size(), 1);
    }

    // A port value the lists do not hold leaves what the last showing left.
    void outsideValuesKeepLists()
    {
        // This showing leaves the lists at {3, 0, 1, 1, 1, 1}: 19200, seven bits, two stop bits,
        // odd parity, RTS and DTR enabled.
        setPort({br19200, dbSeven, sbTwoStopBits, prOdd, rtsEnable, dtrEnable, {1, 1, 1, 1, 1}});
        {
            // The inner scope ends the first watcher before the second one is created.
            BoxWatcher first;
            openDialog(first,
                       [](TfComSettings* d) { QTest::mouseClick(d->BitBtn1, Qt::LeftButton); });
        }
        // None of these four values has a list entry. RTS and DTR stay as they were, so the second
        // showing must give the same six indexes.
        Form1->ComPort->BaudRate = br56000;
        Form1->ComPort->DataBits = dbSix;
        Form1->ComPort->StopBits = sbOne5StopBits;
        Form1->ComPort->Parity.Bits = prMark;
        QList<int> shown;
        BoxWatcher second;
        openDialog(second, [&](TfComSettings* d) {
            for (QComboBox* l : lists(d))
                shown << l->currentIndex();
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(shown, QList<int>({3, 0, 1, 1, 1, 1}));
    }

    void defaultsThenApply_data()
    {
        QTest::addColumn<bool>("wasOpen");
        QTest::newRow("port open") << true;
        QTest::newRow("port closed") << false;
    }
    void defaultsThenApply()
    {
        QFETCH(bool, wasOpen);
        setPort(kSomeSettings);
        if (wasOpen)
            app.openPort();
        QStringList shown;
        // A value the check below does not accept, so the test also fails if the dialog never came
        // up and the lambda never ran.
        TBaudRate portBefore = brCustom;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            QTest::mouseClick(d->bbDefault, Qt::LeftButton);
            for (QComboBox* l : lists(d))
                shown << l->currentText();
            for (QLineEdit* e : fields(d))
                shown << e->text();
            // Read between the two clicks, to tell what the defaults button does from what
            // applying does.
            portBefore = Form1->ComPort->BaudRate;
            QTest::mouseClick(d->bbOK, Qt::LeftButton);
        });
        // Six list entries in the order of lists(), then five timeouts in the order of fields().
        QCOMPARE(shown, QStringList({"9600", "8  бит", "1 ", "Бит четности отсутствует",
                                     "Режим \"переключение\" RTS", "Разрешение DTR", "50", "200",
                                     "200", "50", "400"}));
        QCOMPARE(portBefore, br115200); // the button changes the dialog only
        QCOMPARE(portSettings(), (Settings{br9600,
                                           dbEight,
                                           sbOneStopBit,
                                           prNone,
                                           rtsToggle,
                                           dtrEnable,
                                           {50, 200, 200, 50, 400}}));
        // Holds for the "port closed" row too: applying the settings opens the port.
        QVERIFY(Form1->ComPort->Connected());
    }

    // Nothing is applied until every field converts; the dialog stays up
    // with the user's entries.
    void badTimeout_data()
    {
        // Object names of the fields to spoil, looked up with findChild() once the dialog is up.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::newRow("first field emptied") << QStringList{"eWTTM"} << "";
        QTest::newRow("1.5 in the last field") << QStringList{"eRTTC"} << "1.5";
        QTest::newRow("a lone full stop") << QStringList{"eRIT"} << ".";
        // Checking has to stop at the first bad field, or the box count below would be three
        // instead of two.
        QTest::newRow("two bad fields, one warning") << QStringList{"eWTTC", "eRTTM"} << "";
    }
    void badTimeout()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        app.openPort();
        const Settings before = portSettings();
        bool stayed = false;
        QStringList kept;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            // A valid change beside the bad field. If the lists were applied before the timeouts
            // were converted, the new baud rate would reach the port and the last comparison would
            // fail.
            PickListEntry(d->cbBaudRate, 6);
            for (const QString& name : names) {
                auto* e = d->findChild<QLineEdit*>(name);
                clear(e);
                type(e, text);
            }
            QTest::mouseClick(d->bbOK, Qt::LeftButton); // the warning is answered inside
            stayed = d->isVisible();
            for (const QString& name : names)
                kept << d->findChild<QLineEdit*>(name)->text();
            kept << d->cbBaudRate->currentText();
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        // Box 0 is the dialog, box 1 the warning.
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("Некорректное значение таймаута"));
        QCOMPARE(boxes.boxes[1].icon, QStringLiteral("warning"));
        QVERIFY(stayed);
        // One copy of the bad text for each spoilt field, then the picked rate: with two emptied
        // fields that is {"", "", "115200"}.
        QCOMPARE(kept, QStringList(names.size(), text) << "115200");
        QCOMPARE(portSettings(), before);
    }

    void typedCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters") << "abc"
                                 << "";
        // The letters and the blank are dropped one by one and the rest stays in order: 1, 2, full
        // stop, 3. A full stop passes while typing, though "1.5" is refused when the settings are
        // applied.
        QTest::newRow("digits among letters and blanks") << "1a 2.b3"
                                                         << "12.3";
        QTest::newRow("Cyrillic and signs") << QStringLiteral("й-5+ц,") << "5";
        // The backspace removes the 2 before the 3 is typed.
        QTest::newRow("backspace") << "12\b3"
                                   << "13";
        QTest::newRow("at most five characters") << "1234567"
                                                 << "12345";
    }
    void typedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QString text;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            // The field opens with the port's stored value, which would otherwise mix with the
            // typed text and use up its five characters.
            clear(d->eRIT);
            type(d->eRIT, typed);
            text = d->eRIT->text();
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(text, shown);
    }

    // Pasted text takes no way round the key filter or the check at "Применить".
    void pastedText_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("warns");
        QTest::newRow("digits") << "42"
                                << "42" << false;
        // A paste is taken whole or not at all: "4x2" is not reduced to "42". The field stays
        // empty, and that is what raises the warning on applying.
        QTest::newRow("letters refused") << "4x2"
                                         << "" << true;
        QTest::newRow("negative refused") << "-5"
                                          << "" << true;
        QTest::newRow("blank refused") << " 7"
                                       << "" << true;
        // Digits and a full stop pass the paste filter, but the text does not convert to a whole
        // number.
        QTest::newRow("fraction pasted, not converted") << "1.5"
                                                        << "1.5" << true;
    }
    void pastedText()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(bool, warns);
        app.openPort();
        QString text;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            clear(d->eWTTM);
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(d->eWTTM, Qt::Key_V, Qt::ControlModifier);
            text = d->eWTTM->text();
            QTest::mouseClick(d->bbOK, Qt::LeftButton);
            // After a warning the dialog is still up and has to be cancelled; after a successful
            // apply it has already closed.
            if (d->isVisible())
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(text, shown);
        QCOMPARE(boxes.texts().contains(QStringLiteral("Некорректное значение таймаута")), warns);
        // eWTTM holds the write multiplier. Only the "42" row changes it; in the others the port
        // keeps the 50 it had.
        QCOMPARE(Form1->ComPort->Timeouts.WriteTotalMultiplier, warns ? 50 : 42);
    }

    // Every control changed, then the dialog left without OK.
    void cancelKeepsPort_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отмена") << "button";
        QTest::newRow("Esc in a field") << "escField";
        QTest::newRow("Esc on a list") << "escList";
        QTest::newRow("close box") << "close";
    }
    void cancelKeepsPort()
    {
        QFETCH(QString, how);
        app.openPort();
        const Settings before = portSettings();
        bool closed = false;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            // In the order of lists(): 115200, eight data bits, one stop bit, odd parity, RTS
            // disabled, DTR disabled.
            const QList<int> other{6, 1, 0, 1, 0, 0};
            for (int i = 0; i < 6; ++i)
                PickListEntry(lists(d)[i], other[i]);
            for (QLineEdit* e : fields(d)) {
                clear(e);
                type(e, "9");
            }
            if (how == QLatin1String("button")) {
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            } else if (how == QLatin1String("escField")) {
                QTest::keyClick(d->eRTTC, Qt::Key_Escape);
            } else if (how == QLatin1String("escList")) {
                // Here Esc arrives at a closed list, not at a text field, and must still dismiss
                // the dialog.
                d->cbParity->setFocus();
                QTest::keyClick(d->cbParity, Qt::Key_Escape);
            } else {
                d->close();
            }
            // Starts out false and is set only here, so the test cannot pass without the dialog
            // having been shown and left.
            closed = !d->isVisible();
        });
        QVERIFY(closed);
        QCOMPARE(portSettings(), before);
        QVERIFY(Form1->ComPort->Connected());
        QCOMPARE(boxes.boxes.size(), 1);
    }

    void applyFailure()
    {
        // A device that does not exist, so applying the settings fails at opening the port. The
        // expected message shows the name with /dev/ in front.
        Form1->ComPort->Port = QStringLiteral("ttyRFLinkMissing0");
        Form1->ShowPage(2);
        BoxWatcher boxes;
        openDialog(boxes, [](TfComSettings* d) { QTest::mouseClick(d->bbOK, Qt::LeftButton); });
        // Waits for both the dialog and the error box, as boxes[1] is read next.
        QVERIFY(boxes.waitForBoxes(2));
        QCOMPARE(boxes.boxes[1].icon, QStringLiteral("error"));
        QCOMPARE(
            boxes.boxes[1].text,
            QStringLiteral("Ошибка обращения к COM-порту.\r\nНе могу открыть COM порт (win error "
                           "code: 2)\r\n/dev/ttyRFLinkMissing0: устройство не найдено. Проверьте "
                           "кабель и адаптер, затем нажмите \"Обновить\"."));
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        QCOMPARE(PendingCommand, ckNone);
    }

    // No dialog while another command holds the port, identification included.
    void refused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("after a failed identification") << int(ckVersion);
        QTest::newRow("signal polling") << int(ckSignal);
        QTest::newRow("network search") << int(ckNetSearch);
        // -1 is no command kind; it selects the branch below that sends a real command instead of
        // setting PendingCommand by hand.
        QTest::newRow("a command waiting for its reply") << -1;
    }
    void refused()
    {
        QFETCH(int, kind);
        app.openPort();
        BoxWatcher boxes;
        if (kind >= 0) {
            PendingCommand = TCommandKind(kind);
            Form1->COM2->trigger();
        } else {
            // The menu stays usable while the engine waits.
            app.emulator->setSilent(true);
            // The timer has to be armed first, because SendCommand() returns only after its wait.
            // With the base silent the wait lasts the full 500 ms, so the menu action fires at 100
            // ms, in the middle of it.
            QTimer::singleShot(100, Form1->COM2, &QAction::trigger);
            QCOMPARE(SendCommand("GETADT", ckAddressTable, 500, true), crTimedOut);
        }
        // The notice is the only text recorded, and the settings dialog never appears.
        QCOMPARE(boxes.texts(), QStringList{"Выполняется обработка предыдущей команды"});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        QVERIFY(!fComSettings->isVisible());
    }

    // A stored time-out longer than a field admits is shown whole and comes
    // back unchanged, not cut to five digits.
    void longStoredTimeoutKept()
    {
        // Six digits, one more than a user can type, so the value is put straight into the port.
        Form1->ComPort->Timeouts.ReadTotalConstant = 120000;
        app.openPort();
        QString text;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            text = d->eRTTC->text();
            // Applied with the field untouched. Had the text been cut to five characters, the port
            // would come back with 12000.
            QTest::mouseClick(d->bbOK, Qt::LeftButton);
        });
        QCOMPARE(text, QStringLiteral("120000"));
        QCOMPARE(Form1->ComPort->Timeouts.ReadTotalConstant, 120000);
    }

    // Every text of the dialog fits its control, with the longest port name
    // and list entries the dialog shows.
    void textsFit()
    {
        Form1->ComPort->Port = QStringLiteral("/dev/pts/1023");
        QStringList clipped;
        BoxWatcher boxes;
        openDialog(boxes, [&](TfComSettings* d) {
            for (QWidget* w : d->findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                // Width is held against the preferred size, which includes the whole text; height
                // only against the smallest size the control asks for.
                if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) ||
                    qobject_cast<QComboBox*>(w)) {
                    if (w->width() < w->sizeHint().width() ||
                        w->height() < w->minimumSizeHint().height())
                        clipped << w->objectName();
                }
                if (auto* g = qobject_cast<QGroupBox*>(w))
                    if (g->fontMetrics().horizontalAdvance(g->title()) + 16 > g->width())
                        clipped << g->objectName();
            }
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        // Comparing lists, not just testing for emptiness, makes a failure name a clipped control.
        QCOMPARE(clipped, QStringList());
    }
};

RFLINK_TEST_MAIN(TestComSettings)
#include "tst_comsettings.moc"
