/*
 * Delays the closing of a modal dialog until its own handlers have finished. Clicks, key previews
 * and the show and close hooks run inside a Handler, which counts nesting depth; results are
 * stored by SetModalResult, and closeIfDue ends the dialog once the depth is back to zero. Derived
 * forms should be opened with ShowModal, because outside its loop a result is stored but closes
 * nothing.
 */
#include "ui/uModalForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

namespace {
constexpr const char* kButtonResultProperty = "ModalResult";
}

TModalForm::TModalForm(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    // Filtering at the application lets the form see keys that Qt sends straight to the focused
    // control.
    qApp->installEventFilter(this);
}

TModalForm::~TModalForm() { qApp->removeEventFilter(this); }

int TModalForm::ShowModal()
{
    m_modalResult = mrNone;
    m_inModalLoop = true;
    exec();
    m_inModalLoop = false;
    return m_modalResult;
}

void TModalForm::SetModalResult(int result)
{
    m_modalResult = result;
    closeIfDue();
}

int TModalForm::ButtonModalResult(const QAbstractButton* button)
{
    // A button without the property yields 0, which is mrNone.
    return button->property(kButtonResultProperty).toInt();
}

void TModalForm::SetButtonModalResult(QAbstractButton* button, int result)
{
    button->setProperty(kButtonResultProperty, result);
}

TModalForm::Handler::Handler(TModalForm* form) : m_form(form) { ++m_form->m_handlerDepth; }

TModalForm::Handler::~Handler()
{
    if (--m_form->m_handlerDepth == 0)
        m_form->closeIfDue();
}

void TModalForm::closeIfDue()
{
    if (m_modalResult == mrNone || m_handlerDepth > 0 || !m_inModalLoop || m_closing ||
        !isVisible())
        return;
    // The Handler below drops the depth to zero again and so re-enters closeIfDue; this flag stops
    // the recursion. FormClose may still change the result, but it cannot keep the form open.
    m_closing = true;
    {
        Handler h(this);
        FormClose();
    }
    m_closing = false;
    QDialog::done(m_modalResult);
}

void TModalForm::BindButton(QAbstractButton* button, std::function<void()> onClick)
{
    connect(button, &QAbstractButton::clicked, this, [this, button, onClick] {
        // With a result of mrOk, SetModalResult only stores it, as the depth is 1 here; onClick
        // then runs and may replace it or set mrNone to stay open. The form closes when h is
        // destroyed.
        Handler h(this);
        if (const int r = ButtonModalResult(button))
            SetModalResult(r);
        if (onClick)
            onClick();
    });
}

void TModalForm::FormKeyDown(int, Qt::KeyboardModifiers) {}

void TModalForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous()) {
        Handler h(this);
        FormShow();
    }
}

void TModalForm::closeEvent(QCloseEvent* e)
{
    // The close box asks for Cancel; the form goes when its rules allow.
    e->ignore();
    SetModalResult(mrCancel);
}

void TModalForm::keyPressEvent(QKeyEvent* e)
{
    // Escape is FormKeyDown's to handle; QDialog would close at once.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TModalForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyRelease) {
        // A later key event may be created at the same address, and would pass for one already
        // previewed if the pointer were kept.
        m_previewedKey = nullptr;
    } else if (e->type() == QEvent::KeyPress && e != m_previewedKey && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == this && isVisible()) {
            m_previewedKey = e;
            auto* ke = static_cast<QKeyEvent*>(e);
            Handler h(this);
            FormKeyDown(ke->key(), ke->modifiers());
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TModalForm::reject() { SetModalResult(mrCancel); }

void TModalForm::accept() { SetModalResult(mrOk); }
