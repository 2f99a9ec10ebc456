// Step 2: open the port the base is cabled to and identify the base by its
// version banner; the auto-search dialog when it stays silent.
#include "app/Unit1.h"

#include "link/uCommand.h"
#include "link/uSession.h"
#include "ops/uStepOps.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"
#include "ui/uDialogs.h"

#include <QLabel>
#include <QPushButton>

namespace {

// "Далее >>" only with an open port and an identified base.
void applyNextRule(TForm1* f)
{
    f->bbNext->setEnabled(f->ComPort->Connected() && f->BaseIdentified());
}

void finalStep(TForm1* f)
{
    f->ComComboBox1->setEnabled(!f->ComPort->Connected());
    applyNextRule(f);
    Session().IdentificationSettled();
}

void refreshPortList(TComComboBox* list)
{
    const QString remembered = list->currentIndex() >= 0 ? list->currentText() : QString();
    list->RefreshPorts();
    if (list->count() == 0)
        return;
    const int i = list->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    list->setCurrentIndex(i > 0 ? i : 0);
}

} // namespace

void TForm1::TabSheet2Show()
{
    // Nothing long runs on this step, whatever the page left did: a port
    // failure during signal polling comes back here with "В начало" and
    // "<< Назад" disabled as polling left them.
    bbStart->setEnabled(true);
    bbBack->setEnabled(true);
    try {
        applyNextRule(this);
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
    }
}

void TForm1::ComComboBox1Change()
{
    try {
        ComPort->Port = ComComboBox1->currentIndex() >= 0 ? ComComboBox1->currentText() : QString();
    } catch (const std::exception&) {
        ShowError(QStringLiteral("Не удалось выбрать указанный порт"));
    }
}

void TForm1::BitBtn1Click()
{
    // A failure to list the ports is not this step's to recover from: it
    // goes to the program's default error display, a plain box.
    try {
        refreshPortList(ComComboBox1);
    } catch (const EComPort& e) {
        ShowDefaultError(e.Message());
    }
}

void TForm1::bbOpenClick()
{
    try {
        // The branch follows the port itself: the port settings dialog may
        // have opened it behind this page's back.
        if (ComPort->Connected()) {
            // A free request still going out (a long line, a device that does
            // not take it) is cut short by closing; any other command is waited for.
            if (PendingCommand != ckNone && PendingCommand != ckVersion &&
                !(PendingCommand == ckRaw && ComPort->Writing())) {
                ShowInfo(QStringLiteral("Выполняется обработка предыдущей команды"));
                return;
            }
            ComPort->Close();
            if (ComPort->Connected()) {
                ShowWarning(QStringLiteral("Не удалось закрыть COM-порт"));
                return;
            }
            PendingCommand = ckNone;
            bbOpen->setText(QStringLiteral("Открыть"));
            SetVersionLabel(QStringLiteral("COM-порт закрыт"), clRed);
            finalStep(this);
            return;
        }

        PendingCommand = ckNone;
        ComPort->Port = ComComboBox1->currentIndex() >= 0 ? ComComboBox1->currentText() : QString();
        ComPort->Open();
        if (!ComPort->Connected()) {
            ShowWarning(QStringLiteral("Не удалось открыть COM-порт"));
            return;
        }
        bbOpen->setText(QStringLiteral("Закрыть"));
        ComComboBox1->setEnabled(false);
        applyNextRule(this);
        SetVersionLabel(QString(), clRed);

        // Each wait below runs other handlers. A port found closed after one
        // means the failure recovery (or "Закрыть" pressed meanwhile) has put
        // the page into the closed state already; only the final step is left.
        StepOps::IdentifyBase();
        if (!ComPort->Connected()) {
            finalStep(this);
            return;
        }
        if (BaseIdentified()) {
            PendingCommand = ckNone;
        } else {
            SetVersionLabel(QStringLiteral("Устройство не подключено"), clRed);
            // The dialog asks the engineer to wait for the base's
            // self-set-up: a banner that comes while it stands idle still
            // identifies the base. A sweep's PING replaces this.
            PendingCommand = ckVersion;
            Session().IdentificationSettled();
            const int result = fComSearch->ShowModal();
            if (!ComPort->Connected()) {
                finalStep(this);
                return;
            }
            if (result == mrOk) {
                PendingCommand = ckNone;
                StepOps::AskVersion();
                if (!ComPort->Connected()) {
                    finalStep(this);
                    return;
                }
                PendingCommand = BaseIdentified() ? ckNone : ckVersion;
            } else {
                // A banner the base sends later (after its first self-set-up)
                // still identifies it, unless one came already.
                PendingCommand = BaseIdentified() ? ckNone : ckVersion;
            }
        }
        finalStep(this);
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
    }
}
