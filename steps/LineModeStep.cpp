// Step 3: the base's serial line mode, chosen by template or by hand, written
// with SET_COMM_PAR; the PC's port follows once the base has confirmed it.
#include "app/Unit1.h"

#include "ops/uStepOps.h"
#include "port/uLineSettingsLists.h"
#include "ui/uDialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QPalette>

using namespace LineSettings;

namespace {

// Items 0–2 of RadioGroup1 are the templates; item 3 is every other combination.
constexpr int kCustomItem = 3;

// White when the list's entry is what the port runs at, yellow where the
// written mode would differ. Fusion paints a drop-down list with the Button
// role and an editable one with Base, so both carry the colour.
void setListColour(QComboBox* list, bool matchesPort)
{
    const QColor colour = matchesPort ? QColor(Qt::white) : QColor(Qt::yellow);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, colour);
    pal.setColor(QPalette::Button, colour);
    list->setPalette(pal);
}

// The template the lists match, as the radio group names it; none when chosen by hand.
QString templateName(const TForm1* f)
{
    const int item = f->RadioGroupIndex();
    const QAbstractButton* b =
        item >= 0 && item < kCustomItem ? f->RadioGroup1Items->button(item) : nullptr;
    return b ? b->text() : QString();
}

} // namespace

void TForm1::TabSheet3Show()
{
    // Reading the port's settings touches no device, so nothing here can fail.
    SelectFromPort(cbBaudRate, cbByteSize, cbStopBits, cbParity, *ComPort);
    cbBaudRateChange(cbBaudRate);
}

void TForm1::cbBaudRateChange(QComboBox* sender)
{
    const TLineTemplate* t =
        TemplateOf(ModeAt(cbBaudRate->currentIndex(), cbByteSize->currentIndex(),
                          cbStopBits->currentIndex(), cbParity->currentIndex()));
    const int item = t ? int(t - Templates().data()) : kCustomItem;
    SetRadioGroupIndex(item);

    if (!sender)
        return;
    const int index = sender->currentIndex();
    const QString name = sender->objectName();
    if (name == QLatin1String("cbBaudRate"))
        setListColour(sender, BaudRateAt(index) == ComPort->BaudRate);
    else if (name == QLatin1String("cbByteSize"))
        setListColour(sender, DataBitsAt(index) == ComPort->DataBits);
    else if (name == QLatin1String("cbStopBits"))
        setListColour(sender, StopBitsAt(index) == ComPort->StopBits);
    else if (name == QLatin1String("cbParity"))
        setListColour(sender, ParityAt(index) == ComPort->Parity.Bits);
}

void TForm1::RadioGroup1Click()
{
    const int item = RadioGroupIndex();
    if (item < 0 || item >= kCustomItem)
        return;
    // Selecting in code does not raise the lists' user-change signal, so no
    // list is recoloured here.
    const TLineMode& m = Templates()[item].mode;
    cbBaudRate->setCurrentIndex(BaudRateIndex(m.baud));
    cbByteSize->setCurrentIndex(DataBitsIndex(m.dataBits));
    cbStopBits->setCurrentIndex(StopBitsIndex(m.stopBits));
    cbParity->setCurrentIndex(ParityIndex(m.parity));
}

void TForm1::bbWriteClick()
{
    const TLineMode mode = ModeAt(cbBaudRate->currentIndex(), cbByteSize->currentIndex(),
                                  cbStopBits->currentIndex(), cbParity->currentIndex());
    switch (StepOps::WriteLineMode(*ComPort, mode, templateName(this)).outcome) {
    // The engine has told why; a port lost has been reported by the failure
    // recovery, which also left this page: nothing more to say.
    case StepOps::TWriteOutcome::NotSent:
    case StepOps::TWriteOutcome::NotConfirmed:
    case StepOps::TWriteOutcome::PortLost: break;
    case StepOps::TWriteOutcome::Confirmed: ShowInfo(StepOps::ModeAcceptedText()); break;
    case StepOps::TWriteOutcome::ConfirmedNoPong:
        ShowWarning(StepOps::ModeNotAnsweredText());
        break;
    }
}
