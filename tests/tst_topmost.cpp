// The terminal stays on top of the other windows, but never over the
// program's own modal dialogs and boxes.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "ui/uDialogs.h"
#include "windows/uTerm.h"

#include <QAction>
#include <QWindow>

namespace {
// The flag is read from the native window, not the widget, so the answer is also false while fTerm
// has no window handle.
bool terminalOnTop()
{
    return fTerm->windowHandle() &&
           fTerm->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}
} // namespace

class TestTopmost : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void init()
    {
        app.start(false);
        Form1->N3->trigger(); // "Терминал"
        QVERIFY(QTest::qWaitForWindowExposed(fTerm));
    }
    void cleanup() { app.stop(); }

    void modalWindows_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("port settings") << "settings";
        QTest::newRow("about box") << "about";
        QTest::newRow("message box") << "box";
        QTest::newRow("box over a dialog") << "box over settings";
    }
    void modalWindows()
    {
        QFETCH(QString, opened);
        // Without this starting point, the false samples below could come from a terminal that was
        // never on top.
        QVERIFY(terminalOnTop());
        BoxWatcher boxes;
        QList<bool> onTopWhileUp;
        // Samples the flag while the window is still up, then dismisses it; a window with no OK
        // button to click is closed instead.
        auto record = [&](QWidget* w) {
            onTopWhileUp << terminalOnTop();
            if (!BoxWatcher::clickButton(w, "OK"))
                w->close();
        };
        // Gives three samples: dialog alone, box above it (through record), and dialog alone
        // again, so closing the inner box must not raise the terminal early.
        if (opened == "box over settings") {
            boxes.plan([&](QWidget* dialog) {
                onTopWhileUp << terminalOnTop();
                ShowInfo(QStringLiteral("Сведения"));
                onTopWhileUp << terminalOnTop();
                dialog->close();
            });
            boxes.plan(record);
        } else {
            boxes.plan(record);
        }
        if (opened == "about")
            Form1->N7->trigger();
        else if (opened == "box")
            ShowWarning(QStringLiteral("Предупреждение"));
        else
            Form1->COM2->trigger();
        // An empty list would pass the next check without any window having been seen.
        QVERIFY(!onTopWhileUp.isEmpty());
        QVERIFY(!onTopWhileUp.contains(true));
        QVERIFY(terminalOnTop());
        // Qt's setWindowFlags hides a widget, so visibility is checked apart from the flag.
        QVERIFY(fTerm->isVisible());
    }
};

RFLINK_TEST_MAIN(TestTopmost)
#include "tst_topmost.moc"
