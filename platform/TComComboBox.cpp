#include "platform/TComComboBox.h"
#include "platform/CPort.h"

#include "ui/uPlainText.h"

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    // The closed list shows the chosen entry's facts as well.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        setToolTip(i >= 0 ? itemData(i, Qt::ToolTipRole).toString() : QString());
    });
}

void TComComboBox::RefreshPorts()
{
    const QStringList ports = TComPort::EnumComPorts();
    clear();
    addItems(ports);
    // Descriptions come from the device: plain text, never markup.
    for (int i = 0; i < count(); ++i)
        setItemData(i, PlainToolTip(TComPort::PortDescription(ports[i])), Qt::ToolTipRole);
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
