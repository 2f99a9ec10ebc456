#include "signal/uThRSSI.h"

#include "app/Unit1.h"

void TForm1::sbRSSIClick() {}
void TForm1::BtnTimerTimer() {}
void TForm1::StopSignalPollingForShutdown() {}
