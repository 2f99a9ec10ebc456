#pragma once
// The four line-parameter lists that every window offers, and the rules that
// map list entries to port values and back. The widgets that show them are
// filled by port/uLineSettingsLists.

#include "platform/CPort.h"
#include <QStringList>

namespace LineSettings {

QStringList BaudRateItems(); // "4800" … "115200"
QStringList DataBitsItems(); // "7  бит", "8  бит"
QStringList StopBitsItems(); // "1 ", "2"
QStringList ParityItems();   // none, odd, even

// Port value → list index, or -1 when the lists do not hold the value.
int BaudRateIndex(TBaudRate br);
int DataBitsIndex(TDataBits db);
int StopBitsIndex(TStopBits sb);
int ParityIndex(TParityBits pr);

// List index → port value; an index the list does not hold gives the
// fallback named in each window (9600, 8 bits, one stop bit, no parity).
TBaudRate BaudRateAt(int index);
TDataBits DataBitsAt(int index);
TStopBits StopBitsAt(int index);
TParityBits ParityAt(int index);

} // namespace LineSettings
