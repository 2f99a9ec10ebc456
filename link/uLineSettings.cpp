/*
 * Ties the texts of the four line-parameter lists to port values by position: entry i of a list
 * belongs to element i of the matching table. The Index functions search a table, and the At
 * functions turn a position back into a value.
 */
#include "link/uLineSettings.h"

namespace LineSettings {

namespace {
// The order must follow the Items() lists: br14400 is index 2 here, as "14400" is there. A new
// rate also needs the bound 7 in BaudRateAt() raised.
const TBaudRate kBaud[] = {br4800, br9600, br14400, br19200, br38400, br57600, br115200};
const TDataBits kData[] = {dbSeven, dbEight};
const TStopBits kStop[] = {sbOneStopBit, sbTwoStopBits};
const TParityBits kParity[] = {prNone, prOdd, prEven};

template <typename T, size_t N> int indexOf(const T (&table)[N], T value)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return int(i);
    return -1;
}
} // namespace

QStringList BaudRateItems()
{
    return {"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
}
// The digit must stay first, because Protocol::ComposeSetCommPar() sends only the first character.
QStringList DataBitsItems() { return {QStringLiteral("7  бит"), QStringLiteral("8  бит")}; }
QStringList StopBitsItems() { return {"1 ", "2"}; }
QStringList ParityItems()
{
    return {QStringLiteral("Бит четности отсутствует"), QStringLiteral("Дополнение до нечетности"),
            QStringLiteral("Дополнение до четности")};
}

int BaudRateIndex(TBaudRate br) { return indexOf(kBaud, br); }
int DataBitsIndex(TDataBits db) { return indexOf(kData, db); }
int StopBitsIndex(TStopBits sb) { return indexOf(kStop, sb); }
int ParityIndex(TParityBits pr) { return indexOf(kParity, pr); }

TBaudRate BaudRateAt(int index) { return index >= 0 && index < 7 ? kBaud[index] : br9600; }
// An index of -1 from a failed lookup gives eight bits.
TDataBits DataBitsAt(int index) { return index == 0 ? dbSeven : dbEight; }
TStopBits StopBitsAt(int index) { return index == 1 ? sbTwoStopBits : sbOneStopBit; }
TParityBits ParityAt(int index) { return index == 1 ? prOdd : index == 2 ? prEven : prNone; }

} // namespace LineSettings
