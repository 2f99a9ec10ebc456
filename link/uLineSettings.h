#pragma once
// The four line-parameter lists that every window offers, and the rules that
// map list entries to port values and back; the line mode those values make
// and the one way a port is moved to another mode. The widgets that show the
// lists are filled by port/uLineSettingsLists.

#include "platform/CPort.h"
#include <QStringList>

// A port's four line parameters.
struct TLineMode {
    TBaudRate baud = br9600;
    int customBaud = 0; // the rate of brCustom
    TDataBits dataBits = dbEight;
    TStopBits stopBits = sbOneStopBit;
    TParityBits parity = prNone;

    bool operator==(const TLineMode& o) const
    {
        return baud == o.baud && (baud != brCustom || customBaud == o.customBaud) &&
               dataBits == o.dataBits && stopBits == o.stopBits && parity == o.parity;
    }
    bool operator!=(const TLineMode& o) const { return !(*this == o); }
};

TLineMode LineModeOf(const TComPort& port);
// Sets the four values on a port that is closed, without opening it.
void SetLineValues(TComPort& port, const TLineMode& mode);
// The port moved to mode: closed; baud rate, data bits, stop bits, parity;
// opened again. A failing close or open raises EComPort, as opening does.
// A port whose line the server fixes (raw TCP) is left as it is.
void ApplyLineMode(TComPort& port, const TLineMode& mode);
// Why the program cannot move a port whose line the server fixes, naming
// its address: the warning of every step that would.
QString LineFixedText(const TComPort& port);
// "19200 бод, 8 бит данных, без контроля чётности, 1 стоповый бит".
QString LineModeText(const TLineMode& mode);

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

// The mode the lists' indexes name, each by the rule above.
TLineMode ModeAt(int baudIndex, int dataIndex, int stopIndex, int parityIndex);

// The line-mode step's templates, in its order.
struct TLineTemplate {
    QString name;  // "2.0", "Зарит", "BG-PDE"
    QString label; // as the step names it: "Протокол "2.0""
    TLineMode mode;
};
const QList<TLineTemplate>& Templates();
// The template that has this mode, as the step's template group follows
// its lists; none for any other mode.
const TLineTemplate* TemplateOf(const TLineMode& mode);

} // namespace LineSettings
