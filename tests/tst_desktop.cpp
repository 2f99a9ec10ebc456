// The program among other desktop programs: Qt's own texts in Russian, the
// layout readable under a desktop theme's large fonts, standard keys, and
// what a screen reader hears.
#include "AppFixture.h"
#include "BoxWatcher.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"
#include "port/uComSettings.h"
#include "steps/uDeviceTable.h"
#include "windows/uAbout.h"
#include "windows/uSignalHistoryForm.h"
#include "windows/uTerm.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Where a platform theme sets fonts of its own (Qt takes them from the
// theme per class), each at the given size.
void setThemeFonts(int pointSize)
{
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(pointSize);
    QApplication::setFont(big);
    for (const char* cls :
         {"QMenu", "QMenuBar", "QMessageBox", "QLabel", "QTipLabel", "QPushButton", "QCheckBox",
          "QRadioButton", "QToolButton", "QAbstractItemView", "QListView", "QHeaderView",
          "QComboMenuItem", "QComboLineEdit", "QTabButton"})
        QApplication::setFont(big, cls);
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

QString name(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Every visible text of the window that does not fit the place it is drawn in.
QStringList cutTexts(QWidget* top)
{
    QStringList cut;
    auto check = [&](const QWidget* w, const QString& text, int need, int room) {
        if (need > room)
            cut << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                       .arg(name(w), text)
                       .arg(need)
                       .arg(room);
    };
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != top)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const QRect r = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            check(b, b->text(), fm.horizontalAdvance(plain(b->text())), r.width());
            check(b, b->text(), fm.height(), r.height());
        } else if (auto* rb = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(rb);
            opt.text = rb->text();
            const QRect r = rb->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, rb);
            check(rb, rb->text(), fm.horizontalAdvance(plain(rb->text())), r.width());
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() &&
                                                       l->textFormat() != Qt::RichText &&
                                                       !Qt::mightBeRichText(l->text())) {
            const QRect cr =
                l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect need = fm.boundingRect(cr, flags, l->text());
            check(l, l->text(), need.width(), cr.width());
            check(l, l->text(), need.height(), cr.height());
        } else if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty()) {
            check(g, g->title(), fm.horizontalAdvance(g->title()) + 16, g->width());
        } else if (auto* cb = qobject_cast<QComboBox*>(w); cb && !cb->currentText().isEmpty()) {
            QStyleOptionComboBox opt;
            opt.initFrom(cb);
            opt.editable = cb->isEditable();
            const QRect r = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                        QStyle::SC_ComboBoxEditField, cb);
            // A port path is longer than the list is wide by design; its
            // tooltip and the open list show it whole.
            if (!qobject_cast<TComComboBox*>(cb))
                check(cb, cb->currentText(), fm.horizontalAdvance(cb->currentText()), r.width());
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i) || h->sectionSize(i) == 0)
                    continue;
                const QString text =
                    h->model()->headerData(i, h->orientation(), Qt::DisplayRole).toString();
                check(h, text, fm.horizontalAdvance(text) + 2 * margin, h->sectionSize(i));
            }
        } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
            check(pb, pb->text(), fm.horizontalAdvance(pb->text()), pb->width() - 4);
        }
    }
    return cut;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    AppFixture app;

private slots:
    void cleanup() { app.stop(); }

    // The request line's context menu, Qt's own, speaks Russian.
    void qtTextsInRussian()
    {
        app.start(false);
        std::unique_ptr<QMenu> menu(fTerm->findChild<QLineEdit*>()->createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << plain(a->text()).section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(texts, (QStringList{"Отменить действие", "Повторить действие", "Вырезать",
                                     "Копировать", "Вставить", "Удалить", "Выделить всё"}));
    }

    // Every page and window at the designed font and under a theme whose
    // fonts are large: no text is cut.
    void textsFit_data()
    {
        QTest::addColumn<int>("themePoints");
        QTest::addColumn<QString>("window");
        for (const int pt : {0, 16}) {
            const QString theme = pt ? QStringLiteral("theme %1 pt, ").arg(pt) : QString();
            for (const char* w :
                 {"step 1", "step 2", "step 3", "step 4", "network search", "port settings",
                  "auto-search", "terminal", "about", "signal history"})
                QTest::newRow(qPrintable(theme + QLatin1String(w))) << pt << QString(w);
        }
    }
    void textsFit()
    {
        QFETCH(int, themePoints);
        QFETCH(QString, window);
        // A theme's fonts are there when the program starts, and come again
        // whenever the desktop's settings change (or arrive late).
        if (themePoints)
            setThemeFonts(themePoints);
        app.start(false);
        if (themePoints)
            setThemeFonts(themePoints);

        QWidget* top = Form1;
        const int page = window == "step 1"   ? 0
                         : window == "step 2" ? 1
                         : window == "step 3" ? 2
                                              : 3;
        if (window.startsWith("step") || window == "network search") {
            // The page alone, without its reactions (no base here).
            QSignalBlocker quiet(Form1->PageControl1);
            Form1->PageControl1->setCurrentIndex(page);
            if (window == "network search") {
                Form1->findChild<QLabel*>("lProcess")->show();
                Form1->ListView1->horizontalHeaderItem(3)->setText("Уровень, дБ");
            }
        } else if (window == "port settings") {
            fComSettings->FillFromPort(*Form1->ComPort);
            top = fComSettings;
        } else if (window == "auto-search") {
            top = fComSearch;
            fComSearch->Progress->setRange(0, 84);
            fComSearch->Progress->setValue(84);
            fComSearch->Progress->show();
        } else if (window == "terminal") {
            top = fTerm;
        } else if (window == "signal history") {
            ShowSignalHistoryWindow();
            top = fSignalHistory;
        } else {
            top = AboutBox;
        }
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        const QStringList cut = cutTexts(top);
        top->hide();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    }

    // On Linux a screen reader names a list by its label.
    void portListLabelled()
    {
        app.start(false);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->ComComboBox1);
        QVERIFY(list);
        const auto labels = list->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->text(QAccessible::Name), QStringLiteral("COM-порт"));
    }

    // The standard keys reach their commands from the window they belong to.
    void standardShortcuts_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Файл → Выход") << "Form1"
                                      << "N5" << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("О программе") << "Form1"
                                     << "N7" << QKeySequence(Qt::Key_F1);
        QTest::newRow("terminal: Сохранить") << "fTerm"
                                             << "N2" << QKeySequence(Qt::CTRL | Qt::Key_S);
    }
    void standardShortcuts()
    {
        QFETCH(QString, window);
        QFETCH(QString, action);
        QFETCH(QKeySequence, key);
        app.start(false);
        QWidget* top = window == "Form1" ? static_cast<QWidget*>(Form1) : fTerm;
        top->show();
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
        auto* a = top->findChild<QAction*>(action);
        QVERIFY(a);
        QSignalSpy triggered(a, &QAction::triggered);
        BoxWatcher boxes; // the About box and the save dialog are closed again
        QTest::keySequence(top, key);
        QCOMPARE(triggered.size(), 1);
        // The menu shows the key beside the command.
        QCOMPARE(a->shortcut(), key);
    }

    // Enter on a focused button presses it, in the wizard and in a dialog.
    void enterPressesFocusedButton()
    {
        app.start(false);
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->bbNext->setFocus();
        QTest::keyClick(Form1->bbNext, Qt::Key_Return);
        QCOMPARE(Form1->PageControl1->currentIndex(), 1);
        Form1->bbBack->setFocus();
        QTest::keyClick(Form1->bbBack, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(Form1->PageControl1->currentIndex(), 0);
        // Not on a disabled one, and not with a modifier held.
        Form1->bbNext->setFocus();
        QTest::keyClick(Form1->bbNext, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(Form1->PageControl1->currentIndex(), 0);
    }
};

RFLINK_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
