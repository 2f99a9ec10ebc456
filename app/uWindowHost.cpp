/*
 * Carries what the device link reports over to the main window's controls and dialogs. The single
 * host object lives in g_windowHost between RegisterWindowHost() and UnregisterWindowHost(); the
 * link reaches it through SetLinkHost(). Received bytes go down through ComPortRxChar() to
 * ReceiveFromPort(), and results come back as calls on TWindowHost. The host keeps no state but
 * the form pointer: the port, the reply flag and the polling thread pointer are read from and
 * written to TForm1, so the form must outlive the registration.
 */
#include "app/uWindowHost.h"

#include "app/Unit1.h"
#include "link/uReceiver.h"
#include "platform/RxGif.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"
#include "signal/uDrawRSSI.h"
#include "steps/uDeviceTable.h"
#include "ui/uDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <memory>

namespace {
std::unique_ptr<TWindowHost> g_windowHost;
} // namespace

void RegisterWindowHost(TForm1* form)
{
    g_windowHost = std::make_unique<TWindowHost>(form);
    SetLinkHost(g_windowHost.get());
}

void UnregisterWindowHost()
{
    // The link lets go of the host before it is destroyed, so it is not left with a dangling
    // pointer. A different host installed in the meantime stays in place.
    if (g_windowHost && &LinkHost() == g_windowHost.get())
        SetLinkHost(nullptr);
    g_windowHost.reset();
}

void TForm1::ComPortRxChar(int count) { ReceiveFromPort(ComPort, count); }

TComPort* TWindowHost::LinkPort() { return m_form->ComPort; }

void TWindowHost::Notify(TNoticeKind kind, const QString& text)
{
    switch (kind) {
    case nkInfo: ShowInfo(text); break;
    case nkWarning: ShowWarning(text); break;
    case nkError: ShowError(text); break;
    }
}

void TWindowHost::ReturnToPortStep(bool processEventsFirst)
{
    m_form->EndSignalPollingAfterFailure();
    // The auto-search dialog closes as on Cancel; during a sweep, once the
    // sweep has ended.
    if (fComSearch && fComSearch->InModalLoop())
        fComSearch->SetModalResult(mrCancel);
    m_form->PageControl1->setCurrentIndex(1);
    m_form->bbOpen->setText(QStringLiteral("Открыть"));
    // Red also withdraws the identification, since BaseIdentified() compares this label's colour
    // with clGreen.
    m_form->SetVersionLabel(QStringLiteral("COM-порт закрыт"), TForm1::clRed);
    m_form->ComComboBox1->setEnabled(true);
    // Handlers run from here already find step 2 showing a closed port, because the controls were
    // set above.
    if (processEventsFirst)
        QCoreApplication::processEvents();
    QThread::msleep(100);
    m_form->ComComboBox1->RefreshPorts();
    if (m_form->ComComboBox1->count() > 0)
        m_form->ComComboBox1->setCurrentIndex(0);
}

void TWindowHost::BannerReceived(const QString& banner)
{
    m_form->SetVersionLabel(QStringLiteral(" Устройство: ") + banner, TForm1::clGreen);
    // The green label alone does not open the way on: "Далее >>" also needs the port to be
    // connected at this moment.
    m_form->bbNext->setEnabled(m_form->ComPort->Connected());
}

void TWindowHost::LineFormatReported(int dataBits, int stopBits, int parity)
{
    if (!fComSearch)
        return;
    // The search dialog's lists show the format the base reported; the
    // sweep moves the port to it itself.
    if (dataBits == 7 || dataBits == 8)
        fComSearch->cbByteSize->setCurrentIndex(dataBits - 7);
    // Stop bits count from 1 and list rows from 0, so 1 selects row 0 and 2 selects row 1; parity
    // is used as the row itself.
    fComSearch->cbStopBits->setCurrentIndex(stopBits - 1);
    fComSearch->cbParity->setCurrentIndex(parity);
}

void TWindowHost::NetworkSearchEnded()
{
    m_form->lProcess->hide();
    m_form->RxGif->SetAnimate(false);
    m_form->RxGif->hide();
    m_form->bbReconfig->setEnabled(true);
    m_form->bbStart->setEnabled(true);
    m_form->bbBack->setEnabled(true);
    m_form->bbTest->show();
    m_form->sbRSSI->show();
}

void TWindowHost::NetworkStateReported(bool mapped)
{
    m_form->bbReconfig->setText(mapped ? QStringLiteral("Перенастроить")
                                       : QStringLiteral("Поиск сети"));
}

void TWindowHost::SubscriberLevel(int row, std::optional<int> levelDb)
{
    // Drawing on the QImage leaves Image2's pixmap untouched, so each call starts from the clean
    // template.
    QImage picture = m_form->Image2->pixmap().toImage();
    QString spoken = QStringLiteral("нет связи");
    if (levelDb) {
        DrawSignalBar(picture, *levelDb);
        spoken = QStringLiteral("%1 дБ").arg(*levelDb);
    } else {
        DrawNoLink(picture, spoken);
    }
    m_form->ListView1->SetSignalPicture(row, picture, spoken);
}

void TWindowHost::DeviceRowChanged(int row, const QStringList& cells)
{
    // Columns beyond the end of cells keep their present text.
    for (int c = 0; c < cells.size(); ++c)
        m_form->ListView1->SetCell(row, c, cells[c]);
}

void TWindowHost::DeviceRowsCleared()
{
    // The level pictures go too: they belong to the rows that were there,
    // and a refilled row may hold another subscriber.
    m_form->ListView1->ClearSignalPictures();
    m_form->ListView1->Clear();
}

bool TWindowHost::SignalReplyReceived() const { return m_form->SignalReplyReceived; }

void TWindowHost::SetSignalReplyReceived(bool on) { m_form->SignalReplyReceived = on; }

ThRSSI* TWindowHost::SignalThread() const { return m_form->SignalThread; }

void TWindowHost::SetSignalThread(ThRSSI* thread) { m_form->SignalThread = thread; }
