#pragma once
// Port list bound to a TComPort's port name. Picking an entry does not
// change the port by itself; the owner's change handler does.

#include <QComboBox>

class TComPort;

class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);
    void SetComPort(TComPort* port) { m_port = port; }
    TComPort* ComPort() const { return m_port; }
    // Refills the list with the ports present (may raise EComPort).
    void RefreshPorts();
    // Selects the entry equal to the port's name; none matching leaves the
    // selection as it is.
    void SelectPortName();

private:
    TComPort* m_port = nullptr;
};
