/*
 * Lets a test pass through modal windows without a user. A timer calls poll, which spots a newly
 * shown modal window, appends a record to boxes and takes the next planned action, or the default
 * one if none is left. The action then runs from a timer shot of its own. Plans are used up in the
 * order they were made, one for each window recorded.
 */
#include "BoxWatcher.h"

#include "ui/uDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>

BoxWatcher::BoxWatcher()
{
    m_started = QDateTime::currentMSecsSinceEpoch();
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start();
}

BoxWatcher::~BoxWatcher() = default;

void BoxWatcher::plan(Action action, int delayMs) { m_plan.append({std::move(action), delayMs}); }

void BoxWatcher::planClick(const QString& buttonText, int delayMs)
{
    plan([buttonText](QWidget* w) { clickButton(w, buttonText); }, delayMs);
}

QStringList BoxWatcher::texts() const
{
    QStringList out;
    for (const BoxRecord& b : boxes)
        out << b.text;
    return out;
}

// Takes the first visible button whose text matches exactly, so a mnemonic's ampersand counts as
// part of the text.
bool BoxWatcher::clickButton(QWidget* w, const QString& text)
{
    if (!w)
        return false;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == text && b->isVisible()) {
            b->click();
            return true;
        }
    }
    return false;
}

// Counts the windows recorded since the watcher was made, not since this call. A counted window
// may still be waiting for its answer.
bool BoxWatcher::waitForBoxes(int n, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (boxes.size() < n && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return boxes.size() >= n;
}

void BoxWatcher::poll()
{
    // A box stays "seen" while it is shown, also under a box opened on top
    // of it; once hidden, showing it again is a new showing.
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [](const QPointer<QWidget>& p) { return !p || !p->isVisible(); }),
                 m_open.end());
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || m_open.contains(w))
        return;
    // A network connection's progress asks nothing and goes by itself; on
    // a loaded machine it may show for a connection made on 127.0.0.1.
    if (w->objectName() == QLatin1String("ConnectProgress"))
        return;
    // Remembering the window keeps the next poll, 5 ms later, from recording it again and using up
    // another plan.
    m_open.append(w);
    BoxRecord rec;
    rec.atMs = QDateTime::currentMSecsSinceEpoch() - m_started;
    rec.caption = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        switch (box->icon()) {
        case QMessageBox::Warning: rec.icon = QStringLiteral("warning"); break;
        case QMessageBox::Information: rec.icon = QStringLiteral("information"); break;
        case QMessageBox::Critical: rec.icon = QStringLiteral("error"); break;
        case QMessageBox::Question: rec.icon = QStringLiteral("question"); break;
        default: rec.icon = QStringLiteral("none"); break;
        }
        // The text stored in the property takes precedence; the box's own text serves only when
        // the property is not set.
        const QVariant given = box->property(kMessageTextProperty);
        rec.text = given.isValid() ? given.toString() : box->text();
        for (QAbstractButton* b : box->buttons())
            rec.buttons << b->text();
    } else {
        rec.objectName = w->objectName();
        for (QPushButton* b : w->findChildren<QPushButton*>())
            rec.buttons << b->text();
    }
    boxes.append(rec);

    Action action;
    int delay = m_defaultDelay;
    if (!m_plan.isEmpty()) {
        action = m_plan.first().first;
        delay = m_plan.first().second;
        m_plan.removeFirst();
    } else {
        // A message box without buttons is left open here, as is a window that is neither a
        // message box nor a dialog.
        action = [](QWidget* target) {
            if (auto* box = qobject_cast<QMessageBox*>(target)) {
                if (!box->buttons().isEmpty())
                    box->buttons().first()->click();
            } else if (auto* dlg = qobject_cast<QDialog*>(target)) {
                dlg->reject();
            }
        };
    }
    QPointer<QWidget> target = w;
    // Even with a delay of 0 the action runs after poll has returned, so a modal loop it starts
    // does not run inside poll. The guarded pointer covers a window destroyed during the delay,
    // and the watcher as context cancels the shot when it is destroyed itself.
    QTimer::singleShot(delay, this, [target, action] {
        if (target)
            action(target);
    });
}
