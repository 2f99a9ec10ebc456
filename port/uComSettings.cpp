#include "port/uComSettings.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "ui/uDialogs.h"

TfComSettings::TfComSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fComSettings"));
    setWindowTitle(QStringLiteral("Настройки COM-порта"));
}

void TForm1::COM2Click()
{
    if (PendingCommand != ckNone) {
        ShowInfo(QStringLiteral("Выполняется обработка предыдущей команды"));
        return;
    }
    fComSettings->exec();
}
