/*
 * Fills the four line-parameter combo boxes and selects the entries matching a port's values. Both
 * routines go through the LineSettings tables, so item order and index lookup must agree.
 */
#include "port/uLineSettingsLists.h"

#include <QComboBox>

namespace LineSettings {

namespace {
// Ignores a null box or an index outside the list, so the earlier selection stays.
void selectIfHeld(QComboBox* box, int index)
{
    if (box && index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}
} // namespace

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
