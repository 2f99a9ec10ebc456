#include "ui/uTopmost.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

class TTopmostLowering : public QObject {
public:
    explicit TTopmostLowering(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Qt tells every window that a modal one blocks it, and again when
        // it no longer does (nested dialogs change nothing in between).
        if (watched == m_window &&
            (e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked))
            setOnTop(e->type() == QEvent::WindowUnblocked);
        return false;
    }

private:
    // Only the native window's flag changes: changing the widget's own
    // flags would hide the window and build it anew.
    void setOnTop(bool onTop)
    {
        QWindow* native = m_window->windowHandle();
        if (!native)
            return;
        native->setFlag(Qt::WindowStaysOnTopHint,
                        onTop && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    QWidget* m_window;
};

} // namespace

void LowerWhileModal(QWidget* window) { window->installEventFilter(new TTopmostLowering(window)); }
