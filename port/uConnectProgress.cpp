#include "port/uConnectProgress.h"

#include "platform/CPort.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Longer than a connection on the local network takes, short enough for
// the user to see at once that something is under way.
constexpr int kShowAfterMs = 500;
} // namespace

void ShowConnectingOf(TComPort* port, QWidget* window)
{
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("ConnectProgress"));
    dialog->setWindowTitle(QStringLiteral("Сетевой порт"));
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(dialog);
    // The address is the user's text: shown as it is.
    label->setTextFormat(Qt::PlainText);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    auto* timer = new QTimer(dialog);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, dialog, &QWidget::show);
    // Closing the box (Esc, the title bar) gives up as the button does.
    QObject::connect(cancel, &QPushButton::clicked, port, &TComPort::CancelOpen);
    QObject::connect(dialog, &QDialog::rejected, port, &TComPort::CancelOpen);
    QObject::connect(port, &TComPort::Connecting, dialog,
                     [dialog, label, timer](bool connecting, const QString& address) {
                         if (connecting) {
                             label->setText(QStringLiteral("Подключение к %1…").arg(address));
                             timer->start(kShowAfterMs);
                         } else {
                             timer->stop();
                             dialog->hide();
                         }
                     });
}
