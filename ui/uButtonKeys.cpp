#include "ui/uButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {
// Installed before the windows' own key previews, so those still see the key
// first (application filters run newest first).
class ButtonEnterKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter)
            return false;
        if ((ke->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
            return false;
        // Keys go to the focused control only, so the button is the focused one.
        if (!button->isEnabled() || !button->isVisible())
            return false;
        // A held key presses once.
        if (!ke->isAutoRepeat())
            button->click();
        return true;
    }
};
} // namespace

void InstallButtonEnterKey()
{
    static ButtonEnterKey* filter = nullptr;
    if (filter)
        return;
    filter = new ButtonEnterKey(qApp);
    qApp->installEventFilter(filter);
}
