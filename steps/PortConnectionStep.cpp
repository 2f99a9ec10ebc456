#include "app/Unit1.h"

void TForm1::TabSheet2Show() {}
void TForm1::ComComboBox1Change() {}
void TForm1::BitBtn1Click() {}
void TForm1::bbOpenClick() {}
