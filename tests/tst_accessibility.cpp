// Every control of every window can be reached by keyboard and carries a
// name for screen readers and UI automation.
#include "AppFixture.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "port/uComSearch.h"
#include "port/uComSettings.h"
#include "windows/uAbout.h"
#include "windows/uTerm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

// Each data row walks the widget tree of one window, keeps the controls that a user operates, and
// collects those without an accessible name or a Tab stop. The fixture starts the application
// before a row and stops it afterwards, so the window pointers are valid only inside a test.
class TestAccessibility : public QObject {
    Q_OBJECT
    AppFixture app;

    static QString accessibleName(QWidget* w)
    {
        // Qt owns the returned interface, so it is not deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        // A missing interface and a name made only of spaces both give an empty string, and so
        // count as unnamed.
        return iface ? iface->text(QAccessible::Name).trimmed() : QString();
    }

private slots:
    void init() { app.start(false); }
    void cleanup() { app.stop(); }

    void controls_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window") << "Form1";
        QTest::newRow("terminal") << "fTerm";
        QTest::newRow("port settings") << "fComSettings";
        QTest::newRow("auto-search") << "fComSearch";
        QTest::newRow("about") << "AboutBox";
    }
    void controls()
    {
        QFETCH(QString, window);
        // AboutBox is the fallback for any other name, so a new data row also needs its own
        // branch; otherwise it would test the About box again. The casts give the branches one
        // common type.
        QWidget* top = window == "Form1"          ? static_cast<QWidget*>(Form1)
                       : window == "fTerm"        ? static_cast<QWidget*>(fTerm)
                       : window == "fComSettings" ? static_cast<QWidget*>(fComSettings)
                       : window == "fComSearch"   ? static_cast<QWidget*>(fComSearch)
                                                  : static_cast<QWidget*>(AboutBox);
        // Offenders are collected instead of failing at the first, so one run reports all of them.
        QStringList unnamed, unreachable;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w) ||
                                 qobject_cast<QAbstractItemView*>(w);
            // Children of an item view, such as a table's corner button, are parts of that view
            // and are not judged by themselves.
            if (!control || qobject_cast<QAbstractItemView*>(w->parentWidget()))
                continue;
            if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
                continue; // a list's own line edit or popup
            if (w->objectName().startsWith(QLatin1String("qt_")))
                continue; // Qt's own parts (the menu bar's overflow button)
            if (accessibleName(w).isEmpty())
                unnamed << w->objectName() + "(" + w->metaObject()->className() + ")";
            // Tests one bit of the policy: StrongFocus contains it and passes, ClickFocus alone
            // does not.
            if (!(w->focusPolicy() & Qt::TabFocus))
                unreachable << w->objectName() + "(" + w->metaObject()->className() + ")";
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable("no accessible name: " + unnamed.join(", ")));
        QVERIFY2(unreachable.isEmpty(),
                 qPrintable("not reachable by Tab: " + unreachable.join(", ")));
    }
};

RFLINK_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
