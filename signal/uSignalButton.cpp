// The signal button of step 4: starts and stops the polling thread and puts
// the step's controls into and out of the polling state.

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/RxGif.h"
#include "signal/uThRSSI.h"
#include "steps/uDeviceTable.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <QThread>
#include <QToolButton>

void TForm1::BtnTimerTimer()
{
    BtnTimer->stop();
    sbRSSI->setEnabled(true);
    if (m_signalButtonHadFocus && !focusWidget())
        sbRSSI->setFocus(Qt::OtherFocusReason);
    m_signalButtonHadFocus = false;
}

void TForm1::sbRSSIClick()
{
    // At most one click a second, whatever this one does. A disabled button
    // would pass the focus on along the chain, where everything but "Выход"
    // may be disabled as well; it keeps the focus for when it is back.
    m_signalButtonHadFocus = sbRSSI->hasFocus();
    if (m_signalButtonHadFocus)
        sbRSSI->clearFocus();
    sbRSSI->setEnabled(false);
    BtnTimer->start(1000);

    if (PendingCommand != ckNone && PendingCommand != ckSignal) {
        const QSignalBlocker noToggle(sbRSSI);
        sbRSSI->setChecked(!sbRSSI->isChecked());
        return;
    }

    if (sbRSSI->isChecked()) {
        lProcess->hide();
        RxGif->SetAnimate(false);
        RxGif->hide();
        bbReconfig->setEnabled(false);
        bbTest->setEnabled(false);
        bbStart->setEnabled(false);
        bbBack->setEnabled(false);
        Panel5->setEnabled(false);
        ListView1->horizontalHeaderItem(TDeviceTable::colLink)
            ->setText(QStringLiteral("Уровень, дБ"));

        // Row 0 is the base; the table may be empty (the button re-enabled
        // by its timer after the table was emptied).
        StartSignalPolling(ListView1->rowCount() - 1);
        return;
    }

    leavePollingState();
    QCoreApplication::processEvents();
    QThread::msleep(100);
    bbTest->click();
}

void TForm1::leavePollingState()
{
    // The thread is not waited for: it ends at its next check, and a step
    // it has already queued does nothing.
    StopSignalPolling();
    lProcess->hide();
    RxGif->SetAnimate(false);
    RxGif->hide();
    bbReconfig->setEnabled(true);
    bbTest->setEnabled(true);
    bbStart->setEnabled(true);
    bbBack->setEnabled(true);
    Panel5->setEnabled(true);
    ListView1->horizontalHeaderItem(TDeviceTable::colLink)->setText(QStringLiteral("Соединение"));
    ListView1->ClearSignalPictures();
}

void TForm1::EndSignalPollingAfterFailure()
{
    if (!sbRSSI->isChecked())
        return;
    // Released without the stop sequence: its test of the links has no
    // port to run on. Step 4 is found as it is before polling, ready to
    // poll again once the port is back.
    {
        const QSignalBlocker quiet(sbRSSI);
        sbRSSI->setChecked(false);
    }
    leavePollingState();
}

void TForm1::StopSignalPollingForShutdown()
{
    if (SignalThread) {
        SignalThread->Terminate();
        SignalThread = nullptr;
    }
    ThRSSI::StopAllForShutdown();
}
