#include "app/Unit1.h"

void TForm1::TabSheet3Show() {}
void TForm1::cbBaudRateChange(QComboBox*) {}
void TForm1::RadioGroup1Click() {}
void TForm1::bbWriteClick() {}
