#include "platform/TComComboBox.h"
#include "platform/CPort.h"

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void TComComboBox::RefreshPorts()
{
    const QStringList ports = TComPort::EnumComPorts();
    clear();
    addItems(ports);
    setCurrentIndex(-1);
}

void TComComboBox::SelectPortName()
{
    if (!m_port)
        return;
    const int i = findText(m_port->Port, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i >= 0)
        setCurrentIndex(i);
}
