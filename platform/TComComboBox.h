#pragma once
// Port list bound to a TComPort's port name. Picking an entry does not
// change the port by itself; the owner's change handler does. The last
// entry, "Сетевой порт…", asks for a network address and adds it.

#include <QComboBox>

class TComPort;

class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);
    void SetComPort(TComPort* port) { m_port = port; }
    TComPort* ComPort() const { return m_port; }
    // Refills the list with the ports present and the network addresses
    // used last (may raise EComPort).
    void RefreshPorts();
    // Selects the entry equal to the port's name; none matching leaves the
    // selection as it is, unless the name is a network address, which is
    // added.
    void SelectPortName();

    static QString NetworkEntryText() { return QStringLiteral("Сетевой порт…"); }

    void showPopup() override;

private:
    int networkEntry() const;
    void addNetworkName(const QString& url);
    // Asks for an address; one of the right form is remembered, listed and
    // selected. Cancelled: the selection as it was.
    void askAddress();

    TComPort* m_port = nullptr;
    int m_lastPort = -1; // the selection before the network entry was picked
};
