#include "windows/uTerm.h"

TfTerm::TfTerm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fTerm"));
    setWindowTitle(QStringLiteral("Терминал"));
}
