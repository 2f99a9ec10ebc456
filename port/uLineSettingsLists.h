#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The four line-parameter lists as the windows show them.

#include "link/uLineSettings.h"

class QComboBox;

namespace LineSettings {

void Fill(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity);
// Selects the entry for a port value; a value the list does not hold leaves
// the selection unchanged. Never runs the list's user-change handler.
void SelectFromPort(QComboBox* baud, QComboBox* data, QComboBox* stop, QComboBox* parity,
                    const TComPort& port);

} // namespace LineSettings
