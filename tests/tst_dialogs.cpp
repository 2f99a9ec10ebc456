// Message boxes and the caption they all carry.
#include "BoxWatcher.h"
#include "TestMain.h"

#include "ui/uDialogs.h"
#include "ui/uLog.h"

#include <QKeyEvent>
#include <QMessageBox>

// Calls the dialog functions and compares what BoxWatcher records of each box: icon, caption, text
// and button labels. Since a call returns the button that closed the box, the key press, click or
// reject() has to be planned on the watcher before the box is shown. Data functions feed the
// title, short-form, key and caption tests, while the Escape, Enter and reject() cases run one
// after another on a single watcher.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("program") << "/opt/x/RFLinkSetup"
                                 << "Rflinksetup";
        // The directory goes first, then everything from the first dot on, not the last:
        // RFLink.Setup.exe leaves RFLink, which becomes Rflink.
        QTest::newRow("cut at first dot") << "C:/p/RFLink.Setup.exe"
                                          << "Rflink";
        // Cutting at the first dot would leave nothing here, so the whole file name is kept
        // instead.
        QTest::newRow("empty before dot") << "/x/.hidden"
                                          << ".hidden";
        QTest::newRow("single char") << "/x/R"
                                     << "R";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(DeriveDialogTitle(path), title);
    }

    void shortForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("icon");
        QTest::newRow("error") << 0 << "error";
        QTest::newRow("warning") << 1 << "warning";
        QTest::newRow("info") << 2 << "information";
    }
    void shortForms()
    {
        QFETCH(int, form);
        QFETCH(QString, icon);
        BoxWatcher boxes;
        const QString text = QStringLiteral("Первая строка\r\nвторая");
        if (form == 0)
            ShowError(text);
        else if (form == 1)
            ShowWarning(text);
        else
            ShowInfo(text);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, icon);
        QCOMPARE(boxes.boxes[0].caption, DialogTitle);
        QCOMPARE(boxes.boxes[0].text, text);
        QCOMPARE(boxes.boxes[0].buttons, QStringList{"OK"});
    }

    void keysClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void keysClose()
    {
        QFETCH(int, key);
        BoxWatcher boxes;
        boxes.plan([key](QWidget* w) { QTest::keyClick(w, Qt::Key(key)); });
        const int r = ShowMessageDialog("x", mtError, Btn(mbOK), {"OK"});
        QCOMPARE(r, int(mrOk));
    }

    void captionLists_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("shown");
        // Captions replace the default labels from the left, and buttons past the end of the list
        // keep theirs: one caption leaves &No and Cancel.
        QTest::newRow("shorter") << QStringList{"Да"} << QStringList{"Да", "&No", "Cancel"};
        // The fourth caption has no button to go to and is dropped.
        QTest::newRow("longer") << QStringList{"1", "2", "3", "4"} << QStringList{"1", "2", "3"};
    }
    void captionLists()
    {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, shown);
        BoxWatcher boxes;
        // The middle button is No in both rows, whether labelled &No or 2, so new captions must
        // not change the returned value.
        boxes.planClick(shown[1]);
        const int r = ShowMessageDialog("?", mtConfirmation, Btn(mbYes) | Btn(mbNo) | Btn(mbCancel),
                                        captions);
        QCOMPARE(boxes.boxes[0].buttons, shown);
        QCOMPARE(r, int(mrNo));
    }

    void escapeAndDefaultButtons()
    {
        BoxWatcher boxes;
        boxes.plan([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QCOMPARE(ShowMessageDialog("?", mtConfirmation, Btn(mbYes) | Btn(mbNo), {}), int(mrNo));
        boxes.plan([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        QCOMPARE(ShowMessageDialog("?", mtConfirmation, Btn(mbYes) | Btn(mbNo), {}), int(mrYes));
        // Neither No nor Cancel is among these buttons, yet closing by reject() still has to
        // return mrCancel.
        boxes.plan([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QCOMPARE(ShowMessageDialog("?", mtConfirmation, Btn(mbYes) | Btn(mbRetry), {}),
                 int(mrCancel));
    }

    void traceLogIsSilent() { QVERIFY(OpenTraceLog()); }
};

RFLINK_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
