// Step 4: the base's network. Entering asks for the network state and tests
// an existing network at once; the search and the test fill the device table
// through the reply handlers while SendCommand waits.
#include "app/Unit1.h"

#include "link/uCommand.h"
#include "link/uProtocol.h"
#include "link/uSession.h"
#include "platform/RxGif.h"
#include "steps/uDeviceTable.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString kMappedCaption = QStringLiteral("Перенастроить");

// Emptying the table drops the level pictures too: they belong to the rows
// that were there, and a refilled row may hold another subscriber.
void emptyTable(TDeviceTable* table)
{
    table->ClearSignalPictures();
    table->Clear();
}

} // namespace

void TForm1::ApplySignalButtonRule() { sbRSSI->setEnabled(ListView1->rowCount() > 1); }

void TForm1::TabSheet4Show()
{
    bbNext->setText(QStringLiteral("Выход"));
    ApplySignalButtonRule();
    // The page is drawn before the wait for the state reply.
    QCoreApplication::processEvents();
    const TCommandResult r = SendCommand(Protocol::CmdState, ckNetState, 1000, true);
    if (r == crDone && bbReconfig->text() == kMappedCaption)
        bbTestClick();
}

void TForm1::TabSheet4Hide() { bbNext->setText(QStringLiteral("Далее >>")); }

void TForm1::bbReconfigClick()
{
    lProcess->show();
    bbReconfig->setEnabled(false);
    bbTest->hide();
    RxGif->show();
    RxGif->SetAnimate(true);
    bbStart->setEnabled(false);
    bbBack->setEnabled(false);
    sbRSSI->hide();
    emptyTable(ListView1);
    QCoreApplication::processEvents();

    // "End." restores the controls itself while this waits.
    const TCommandResult r = SendCommand(Protocol::CmdReconf, ckNetSearch, 120000, false);
    Session().NetworkSearched(r);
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
    bbTest->setEnabled(false);
    bbReconfig->setEnabled(false);
    emptyTable(ListView1);

    const TCommandResult adt = SendCommand(Protocol::CmdGetAdt, ckAddressTable, 1000, false);
    if (adt != crDone) {
        Session().LinksTested(adt);
        bbTest->setEnabled(true);
        bbReconfig->setEnabled(true);
        return;
    }
    Session().LinksTested(SendCommand(Protocol::CmdGetMap, ckLinkMap, 1000, false));
    bbTest->setEnabled(true);
    bbReconfig->setEnabled(true);
    ApplySignalButtonRule();
}
