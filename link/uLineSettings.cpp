#include "link/uLineSettings.h"

#include <QComboBox>

namespace LineSettings {

namespace {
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

void selectIfHeld(QComboBox* box, int index)
{
    if (box && index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}
} // namespace

QStringList BaudRateItems()
{
    return {"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
}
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
TDataBits DataBitsAt(int index) { return index == 0 ? dbSeven : dbEight; }
TStopBits StopBitsAt(int index) { return index == 1 ? sbTwoStopBits : sbOneStopBit; }
TParityBits ParityAt(int index) { return index == 1 ? prOdd : index == 2 ? prEven : prNone; }

void Fill(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity)
{
    baud->addItems(BaudRateItems());
    data->addItems(DataBitsItems());
    stop->addItems(StopBitsItems());
    parity->addItems(ParityItems());
}

void SelectFromPort(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity,
                    const TComPort& port)
{
    selectIfHeld(baud, BaudRateIndex(port.BaudRate));
    selectIfHeld(data, DataBitsIndex(port.DataBits));
    selectIfHeld(stop, StopBitsIndex(port.StopBits));
    selectIfHeld(parity, ParityIndex(port.Parity.Bits));
}

} // namespace LineSettings
