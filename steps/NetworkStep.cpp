#include "app/Unit1.h"

#include <QPushButton>

void TForm1::TabSheet4Show() { bbNext->setText(QStringLiteral("Выход")); }
void TForm1::TabSheet4Hide() { bbNext->setText(QStringLiteral("Далее >>")); }
void TForm1::bbReconfigClick() {}
void TForm1::bbTestClick() {}
void TForm1::ApplySignalButtonRule() {}
