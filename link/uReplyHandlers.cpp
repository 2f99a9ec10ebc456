#include "link/uReplyHandlers.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uProtocol.h"
#include "platform/RxGif.h"
#include "port/uComSearch.h"
#include "signal/uDrawRSSI.h"
#include "steps/uDeviceTable.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Protocol;

namespace {

void onBanner(const QString& line)
{
    if (PendingCommand != ckVersion)
        return;
    PendingCommand = ckNone;
    Form1->SetVersionLabel(QStringLiteral(" Устройство: ") + line, TForm1::clGreen);
    try {
        Form1->bbNext->setEnabled(Form1->ComPort->Connected());
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
    }
}

void onSetLineParamsOk()
{
    if (PendingCommand == ckSetLineParams)
        PendingCommand = ckNone;
}

void onPong(const QString& line)
{
    if (PendingCommand != ckPing)
        return;
    const auto pong = ParsePong(line);
    if (!pong)
        return;
    PendingCommand = ckNone;
    if (!fComSearch)
        return;
    // The search dialog applies these lists to the port, so the port ends up
    // with the format the base reported.
    if (pong->dataBits == 7 || pong->dataBits == 8)
        fComSearch->cbByteSize->setCurrentIndex(pong->dataBits - 7);
    fComSearch->cbStopBits->setCurrentIndex(pong->stopBits - 1);
    fComSearch->cbParity->setCurrentIndex(pong->parity == prOdd    ? 1
                                          : pong->parity == prEven ? 2
                                                                   : 0);
}

void onMyAddress(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto address = ParseMyAddress(line);
    if (!address)
        return;
    TDeviceTable* t = Form1->ListView1;
    t->SetCell(0, TDeviceTable::colNumber, QStringLiteral("-"));
    t->SetCell(0, TDeviceTable::colAddress, *address);
    t->SetCell(0, TDeviceTable::colType, QStringLiteral("База"));
}

void onDevice(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto dev = ParseDevice(line);
    if (!dev)
        return;
    TDeviceTable* t = Form1->ListView1;
    t->SetCell(dev->row, TDeviceTable::colNumber, dev->caption);
    t->SetCell(dev->row, TDeviceTable::colAddress, dev->address);
    t->SetCell(dev->row, TDeviceTable::colType, QStringLiteral("Абонент"));
    t->SetCell(dev->row, TDeviceTable::colLink, QString());
}

void onLink(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto link = ParseLink(line);
    if (!link)
        return;
    Form1->ListView1->SetCell(link->row, TDeviceTable::colLink, LinkStatusText(link->status));
}

void onEnd()
{
    if (PendingCommand != ckNetSearch)
        return;
    PendingCommand = ckNone;
    Form1->lProcess->hide();
    Form1->RxGif->SetAnimate(false);
    Form1->RxGif->hide();
    Form1->bbReconfig->setEnabled(true);
    Form1->bbStart->setEnabled(true);
    Form1->bbBack->setEnabled(true);
    Form1->bbTest->show();
    Form1->sbRSSI->show();
}

void onNetNumber(const QString& line)
{
    TDeviceTable* t = Form1->ListView1;
    if (PendingCommand == ckAddressTable) {
        const auto row = ParseAddressTableRow(line);
        if (!row)
            return;
        t->SetCell(row->row, TDeviceTable::colAddress, row->address);
        if (row->row == 0) {
            t->SetCell(0, TDeviceTable::colNumber, QStringLiteral("-"));
            t->SetCell(0, TDeviceTable::colType, QStringLiteral("База"));
            t->SetCell(0, TDeviceTable::colLink, QStringLiteral("-"));
        } else {
            t->SetCell(row->row, TDeviceTable::colNumber, row->caption);
            t->SetCell(row->row, TDeviceTable::colType, QStringLiteral("Абонент"));
        }
    } else if (PendingCommand == ckLinkMap) {
        const auto row = ParseLinkMapRow(line);
        if (!row)
            return;
        t->EnsureRow(row->row);
        if (row->state == 0)
            t->SetCell(row->row, TDeviceTable::colLink, QStringLiteral("нет связи"));
        else if (row->state == 1)
            t->SetCell(row->row, TDeviceTable::colLink, QStringLiteral("OK"));
    }
}

void onEndOf(TCommandKind kind)
{
    if (PendingCommand == kind)
        PendingCommand = ckNone;
}

void onNetStatus(const QString& line)
{
    if (PendingCommand != ckNetState)
        return;
    const auto mapped = ParseMapped(line);
    if (!mapped)
        return;
    Form1->bbReconfig->setText(*mapped ? QStringLiteral("Перенастроить")
                                       : QStringLiteral("Поиск сети"));
}

void onSignal(const QString& line)
{
    if (PendingCommand != ckSignal)
        return;
    const auto reply = ParseSignal(line);
    TDeviceTable* t = Form1->ListView1;
    if (reply) {
        // Row 0 is the base and is never compared.
        for (int row = 1; row < t->rowCount(); ++row) {
            if (t->Cell(row, TDeviceTable::colAddress)
                    .compare(reply->address, Qt::CaseInsensitive) != 0)
                continue;
            QImage picture = Form1->Image2->pixmap().toImage();
            QString spoken = QStringLiteral("нет связи");
            if (reply->level) {
                DrawSignalBar(picture, *reply->level);
                spoken = QStringLiteral("%1 дБ").arg(*reply->level);
            } else {
                DrawNoLink(picture, spoken);
            }
            t->SetSignalPicture(row, picture, spoken);
            break;
        }
    }
    Form1->SignalReplyReceived = true;
}

} // namespace

void DispatchReply(const QString& received)
{
    const QString line = TrimReply(received);
    switch (Classify(line)) {
    case ReplyClass::None: break;
    case ReplyClass::Signal: onSignal(line); break;
    case ReplyClass::Banner: onBanner(line); break;
    case ReplyClass::SetLineParamsOk: onSetLineParamsOk(); break;
    case ReplyClass::Pong: onPong(line); break;
    case ReplyClass::MyAddress: onMyAddress(line); break;
    case ReplyClass::Device: onDevice(line); break;
    case ReplyClass::Link: onLink(line); break;
    case ReplyClass::End: onEnd(); break;
    case ReplyClass::NetNumber: onNetNumber(line); break;
    case ReplyClass::EndAddressTable: onEndOf(ckAddressTable); break;
    case ReplyClass::EndLinkMap: onEndOf(ckLinkMap); break;
    case ReplyClass::NetStatus: onNetStatus(line); break;
    case ReplyClass::EndState: onEndOf(ckNetState); break;
    }
}
