#pragma once
// The four line-parameter lists that every window offers, and the rules that
// map list entries to port values and back.

#include "platform/CPort.h"
#include <QStringList>

class QComboBox;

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

void Fill(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity);
// Selects the entry for a port value; a value the list does not hold leaves
// the selection unchanged. Never runs the list's user-change handler.
void SelectFromPort(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity,
                    const TComPort& port);

} // namespace LineSettings
