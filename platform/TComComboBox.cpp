#include "platform/TComComboBox.h"
#include "platform/CPort.h"
#include "platform/uNetPort.h"

#include "ui/uDialogs.h"
#include "ui/uPlainText.h"

#include <QAbstractItemView>
#include <QInputDialog>
#include <QLineEdit>
#include <QStyle>

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        // The network entry is a question, never a port. Picked by the user
        // it is answered at once (the activation below); made current by
        // the program, the selection goes back.
        if (i >= 0 && i == networkEntry()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (currentIndex() == networkEntry())
                        setCurrentIndex(m_lastPort < networkEntry() ? m_lastPort : -1);
                },
                Qt::QueuedConnection);
            return;
        }
        m_lastPort = i;
        // The closed list shows the chosen entry's facts as well.
        setToolTip(i >= 0 ? itemData(i, Qt::ToolTipRole).toString() : QString());
    });
    // Connected before the owner's handler, so that handler reads the
    // address just added, or the selection as it was.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        if (i == networkEntry())
            askAddress();
    });
}

int TComComboBox::networkEntry() const
{
    const int last = count() - 1;
    return last >= 0 && itemData(last, Qt::UserRole).toBool() ? last : -1;
}

void TComComboBox::RefreshPorts()
{
    const QStringList ports = TComPort::EnumComPorts();
    clear();
    addItems(ports);
    QStringList addresses = RecentNetworkAddresses();
    if (m_port && IsNetworkPortName(m_port->Port) && !addresses.contains(m_port->Port))
        addresses.prepend(m_port->Port);
    // An address given on the command line is among the ports already.
    for (const QString& a : addresses)
        if (!ports.contains(a))
            addItem(a);
    // Descriptions come from the device: plain text, never markup.
    for (int i = 0; i < count(); ++i)
        setItemData(i, PlainToolTip(TComPort::PortDescription(itemText(i))), Qt::ToolTipRole);
    addItem(NetworkEntryText());
    setItemData(count() - 1, true, Qt::UserRole);
    setItemData(count() - 1,
                PlainToolTip(QStringLiteral("Порт сервера последовательных портов в сети: "
                                            "rfc2217://узел:порт или socket://узел:порт")),
                Qt::ToolTipRole);
    setCurrentIndex(-1);
}

void TComComboBox::showPopup()
{
    // The closed list keeps its width; the open one shows whole names,
    // network addresses being longer than device names.
    const int scrollBar = view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + scrollBar + 2 * view()->frameWidth());
    QComboBox::showPopup();
}

void TComComboBox::addNetworkName(const QString& url)
{
    const int at = networkEntry() >= 0 ? networkEntry() : count();
    insertItem(at, url);
    setItemData(at, PlainToolTip(TComPort::PortDescription(url)), Qt::ToolTipRole);
}

void TComComboBox::SelectPortName()
{
    if (!m_port)
        return;
    int i = findText(m_port->Port, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0 && ParseNetAddress(m_port->Port)) {
        addNetworkName(m_port->Port);
        i = findText(m_port->Port, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    }
    if (i >= 0)
        setCurrentIndex(i);
}

void TComComboBox::askAddress()
{
    QStringList offered = RecentNetworkAddresses();
    QString text = offered.isEmpty() ? QStringLiteral("rfc2217://") : offered.first();
    for (;;) {
        QInputDialog dialog(window());
        dialog.setObjectName(QStringLiteral("NetworkPortDialog"));
        dialog.setWindowTitle(QStringLiteral("Сетевой порт"));
        dialog.setLabelText(
            QStringLiteral("Адрес сервера последовательного порта:\n"
                           "rfc2217://узел:порт — программа задаёт параметры линии (RFC 2217);\n"
                           "socket://узел:порт — простой TCP, параметры линии задаёт сервер.\n"
                           "IPv6-адрес пишется в скобках: rfc2217://[::1]:4001"));
        dialog.setComboBoxEditable(true);
        dialog.setComboBoxItems(offered.isEmpty() ? QStringList{text} : offered);
        dialog.setTextValue(text);
        dialog.setOkButtonText(QStringLiteral("OK"));
        dialog.setCancelButtonText(QStringLiteral("Отмена"));
        if (dialog.exec() != QDialog::Accepted) {
            setCurrentIndex(m_lastPort < networkEntry() ? m_lastPort : -1);
            return;
        }
        text = dialog.textValue().trimmed();
        QString why;
        const auto address = ParseNetAddress(text, &why);
        if (!address) {
            ShowError(QStringLiteral("Неверный адрес сетевого порта \"%1\": %2.").arg(text, why));
            continue;
        }
        const QString url = address->Url();
        RememberNetworkAddress(url);
        const int found = findText(url, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (found < 0 || found == networkEntry())
            addNetworkName(url);
        setCurrentIndex(findText(url, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        return;
    }
}
