#include "app/Unit1.h"
#include "ui/uDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitDialogTitle();
    CreateApplicationWindows();
    Form1->show();
    const int rc = app.exec();
    DestroyApplicationWindows();
    return rc;
}
