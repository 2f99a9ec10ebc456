// Step 4: the base's network. Entering asks for the network state and tests
// an existing network at once; the search and the test fill the device table
// through the reply handlers while SendCommand waits.
#include "app/Unit1.h"

#include "ops/uStepOps.h"
#include "platform/RxGif.h"
#include "steps/uDeviceTable.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString kMappedCaption = QStringLiteral("Перенастроить");

// The button pressed is disabled while its operation runs, and a disabled
// button passes the focus on along the chain: to the history button, where
// the next Space opens a window, or to the table. As the signal button does,
// it keeps the focus for when the step is idle again.
class TKeepFocus {
public:
    TKeepFocus(QWidget* window, std::initializer_list<QWidget*> buttons) : m_window(window)
    {
        for (QWidget* b : buttons)
            if (b->hasFocus()) {
                m_button = b;
                b->clearFocus();
            }
    }
    ~TKeepFocus()
    {
        if (m_button && !m_window->focusWidget() && m_button->isEnabled() && m_button->isVisible())
            m_button->setFocus(Qt::OtherFocusReason);
    }
    TKeepFocus(const TKeepFocus&) = delete;
    TKeepFocus& operator=(const TKeepFocus&) = delete;

private:
    QWidget* m_window;
    QWidget* m_button = nullptr;
};

} // namespace

void TForm1::ApplySignalButtonRule() { sbRSSI->setEnabled(ListView1->rowCount() > 1); }

void TForm1::TabSheet4Show()
{
    bbNext->setText(QStringLiteral("Выход"));
    ApplySignalButtonRule();
    // The page is drawn before the wait for the state reply.
    QCoreApplication::processEvents();
    const StepOps::TNetworkState state = StepOps::ReadNetworkState();
    if (state.result == crDone && bbReconfig->text() == kMappedCaption)
        bbTestClick();
}

void TForm1::TabSheet4Hide() { bbNext->setText(QStringLiteral("Далее >>")); }

void TForm1::bbReconfigClick()
{
    const TKeepFocus keep(this, {bbReconfig, bbTest});
    lProcess->show();
    bbReconfig->setEnabled(false);
    bbTest->hide();
    RxGif->show();
    RxGif->SetAnimate(true);
    bbStart->setEnabled(false);
    bbBack->setEnabled(false);
    sbRSSI->hide();
    QCoreApplication::processEvents();

    // The table is emptied first; "End." restores the controls itself
    // while this waits.
    const TCommandResult r = StepOps::SearchNetwork();
    if (r != crDone) {
        lProcess->hide();
        RxGif->SetAnimate(false);
        RxGif->hide();
        bbStart->setEnabled(true);
        bbBack->setEnabled(true);
        bbTest->show();
        bbReconfig->setEnabled(true);
        sbRSSI->show();
        // A search that ran out of time may have found part of the network;
        // the signal button keeps the state it had before.
        if (r == crTimedOut)
            return;
    }
    ApplySignalButtonRule();
}

void TForm1::bbTestClick()
{
    const TKeepFocus keep(this, {bbReconfig, bbTest});
    bbTest->setEnabled(false);
    bbReconfig->setEnabled(false);

    // The table is emptied first.
    const StepOps::TLinkTest test = StepOps::TestLinks();
    bbTest->setEnabled(true);
    bbReconfig->setEnabled(true);
    if (test.linkMapAsked)
        ApplySignalButtonRule();
}
