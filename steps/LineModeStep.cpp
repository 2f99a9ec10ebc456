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

struct Template {
    int baud, data, stop, parity; // list indexes
};
// Items 0–2 of RadioGroup1; item 3 is every other combination.
const Template kTemplates[] = {
    {0, 0, 1, 2}, // "Протокол "2.0"":    4800, 7 bits, 2 stop bits, even
    {3, 1, 0, 0}, // "Протокол "Зарит"":  19200, 8 bits, 1 stop bit, none
    {1, 0, 1, 2}, // "Протокол "BG-PDE"": 9600, 7 bits, 2 stop bits, even
};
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
    const Template now{cbBaudRate->currentIndex(), cbByteSize->currentIndex(),
                       cbStopBits->currentIndex(), cbParity->currentIndex()};
    int item = kCustomItem;
    for (int i = 0; i < 3; ++i) {
        const Template& t = kTemplates[i];
        if (t.baud == now.baud && t.data == now.data && t.stop == now.stop &&
            t.parity == now.parity) {
            item = i;
            break;
        }
    }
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
    const Template& t = kTemplates[item];
    cbBaudRate->setCurrentIndex(t.baud);
    cbByteSize->setCurrentIndex(t.data);
    cbStopBits->setCurrentIndex(t.stop);
    cbParity->setCurrentIndex(t.parity);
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
