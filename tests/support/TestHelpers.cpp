/*
 * Shared checks that act on the real widgets and report through Qt Test macros. A failed macro
 * returns only from the helper it stands in, so the calling test function runs on with the failure
 * recorded.
 */
#include "TestHelpers.h"
#include "BoxWatcher.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

void PickListEntry(QComboBox* list, int index)
{
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    const QRect r = view->visualRect(view->model()->index(index, 0));
    // A real click on the entry's rectangle goes the user's way through the list, which setting
    // the index from code would bypass. The popup must be visible first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(list->currentIndex(), index);
}

QStringList MessageTexts(const BoxWatcher& boxes)
{
    QStringList out;
    for (const BoxRecord& b : boxes.boxes)
        if (!b.icon.isEmpty())
            out << b.text;
    return out;
}

QStringList TrafficLogLines()
{
    QStringList out;
    for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

void VerifySearchControlsRestored()
{
    // isHidden reports the control's own state, so these checks do not depend on whether its page
    // is showing.
    QVERIFY(Form1->lProcess->isHidden());
    QVERIFY(Form1->RxGif->isHidden());
    QVERIFY(!Form1->RxGif->Animate());
    QVERIFY(Form1->bbReconfig->isEnabled());
    QVERIFY(Form1->bbStart->isEnabled());
    QVERIFY(Form1->bbBack->isEnabled());
    QVERIFY(!Form1->bbTest->isHidden());
    QVERIFY(!Form1->sbRSSI->isHidden());
}

void VerifyShownAsText(QLabel* label)
{
    // A sibling, so that both are drawn over the same background.
    QLabel plain(label->parentWidget());
    plain.hide();
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.setAutoFillBackground(label->autoFillBackground());
    plain.setFrameStyle(label->frameStyle());
    plain.setWordWrap(label->wordWrap());
    plain.setAlignment(label->alignment());
    plain.setContentsMargins(label->contentsMargins());
    plain.setText(label->text());
    plain.resize(label->size());
    // Compares pixels. Everything that affects drawing is copied above, so a difference means the
    // text was interpreted as markup; a new visual property on such labels has to be copied too.
    QCOMPARE(label->grab().toImage(), plain.grab().toImage());
}
