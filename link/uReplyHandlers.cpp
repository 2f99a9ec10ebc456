/*
 * Turns a received line into changes of the pending command, the device table, the session record
 * and the signal history. DispatchReply trims and classifies the line, and the chosen handler acts
 * only while PendingCommand is the command its reply belongs to, so a stray or late line changes
 * nothing here. Replies of several lines fill the table row by row and leave the command pending
 * until their closing line clears it. The handlers fetch the table anew for each line and do
 * without it when the host has none.
 */
#include "link/uReplyHandlers.h"

#include "link/uCommand.h"
#include "link/uLinkHost.h"
#include "link/uProtocol.h"
#include "link/uSession.h"
#include "platform/CPort.h"
#include "signal/uSignalHistory.h"

using namespace Protocol;

namespace {

void onBanner(const QString& line)
{
    if (PendingCommand != ckVersion)
        return;
    // The command is cleared and the banner recorded before the host is told, so BannerReceived
    // finds both done, and a port error thrown from it does not undo them.
    PendingCommand = ckNone;
    Session().BaseIdentified(line);
    try {
        LinkHost().BannerReceived(QStringLiteral(" Устройство: ") + line);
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
    // A void PONG leaves ckPing pending, so a later valid one can still complete the command.
    if (!pong)
        return;
    PendingCommand = ckNone;
    // The last argument is a parity number: 0 none, 1 odd, 2 even. "PONG 8 EVEN 1" is reported as
    // 8, 1, 2.
    LinkHost().LineFormatReported(pong->dataBits, pong->stopBits,
                                  pong->parity == prOdd    ? 1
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
    TDeviceRows* t = LinkHost().DeviceRows();
    if (!t)
        return;
    // The base has row 0 to itself. The search stays pending, since the device lines and "End."
    // are still to come.
    t->SetCell(0, TDeviceRows::colNumber, QStringLiteral("-"));
    t->SetCell(0, TDeviceRows::colAddress, *address);
    t->SetCell(0, TDeviceRows::colType, QStringLiteral("База"));
}

void onDevice(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto dev = ParseDevice(line);
    if (!dev)
        return;
    TDeviceRows* t = LinkHost().DeviceRows();
    if (!t)
        return;
    t->SetCell(dev->row, TDeviceRows::colNumber, dev->caption);
    t->SetCell(dev->row, TDeviceRows::colAddress, dev->address);
    t->SetCell(dev->row, TDeviceRows::colType, QStringLiteral("Абонент"));
    // Emptied so that a link result from an earlier search does not stand beside this row until
    // its own LNK_ line arrives.
    t->SetCell(dev->row, TDeviceRows::colLink, QString());
}

void onLink(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto link = ParseLink(line);
    if (!link)
        return;
    if (TDeviceRows* t = LinkHost().DeviceRows())
        t->SetCell(link->row, TDeviceRows::colLink, LinkStatusText(link->status));
}

void onEnd()
{
    if (PendingCommand != ckNetSearch)
        return;
    PendingCommand = ckNone;
    LinkHost().NetworkSearchEnded();
}

// Two commands are answered with the same prefix but different layouts, so the pending command
// decides which parser reads the line. With neither pending, the line is dropped.
void onNetNumber(const QString& line)
{
    TDeviceRows* t = LinkHost().DeviceRows();
    if (!t)
        return;
    if (PendingCommand == ckAddressTable) {
        const auto row = ParseAddressTableRow(line);
        if (!row)
            return;
        t->SetCell(row->row, TDeviceRows::colAddress, row->address);
        if (row->row == 0) {
            t->SetCell(0, TDeviceRows::colNumber, QStringLiteral("-"));
            t->SetCell(0, TDeviceRows::colType, QStringLiteral("База"));
            t->SetCell(0, TDeviceRows::colLink, QStringLiteral("-"));
        } else {
            // Only row 0 gets a link text here; a subscriber's link column keeps what it had.
            t->SetCell(row->row, TDeviceRows::colNumber, row->caption);
            t->SetCell(row->row, TDeviceRows::colType, QStringLiteral("Абонент"));
        }
    } else if (PendingCommand == ckLinkMap) {
        const auto row = ParseLinkMapRow(line);
        if (!row)
            return;
        // Done before the state is looked at, so a row with a state other than 0 or 1 is still
        // ensured, while its link text stays as it was.
        t->EnsureRow(row->row);
        if (row->state == 0)
            t->SetCell(row->row, TDeviceRows::colLink, QStringLiteral("нет связи"));
        else if (row->state == 1)
            t->SetCell(row->row, TDeviceRows::colLink, QStringLiteral("OK"));
    }
}

void onEndOf(TCommandKind kind)
{
    // The kind is compared so that the closing line of one command cannot end another that has
    // been sent since.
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
    // ckNetState stays pending here; END_STATE clears it through onEndOf.
    LinkHost().NetworkStateReported(*mapped);
}

void onSignal(const QString& line)
{
    if (PendingCommand != ckSignal)
        return;
    const auto reply = ParseSignal(line);
    TDeviceRows* t = LinkHost().DeviceRows();
    if (reply && t) {
        // Row 0 is the base and is never compared.
        for (int row = 1; row < t->RowCount(); ++row) {
            // The reply names a subscriber by address, not by row, so the table is searched. If
            // two rows hold the same address, only the first gets the level.
            if (t->Cell(row, TDeviceRows::colAddress)
                    .compare(reply->address, Qt::CaseInsensitive) != 0)
                continue;
            LinkHost().SubscriberLevel(row, reply->level);
            SignalHistory().RecordReply(row, t->Cell(row, TDeviceRows::colAddress), reply->level,
                                        TSignalHistory::Now());
            break;
        }
    }
    // Set even when no row matched or there is no table: the device did answer the poll.
    // PendingCommand is left as it is.
    LinkHost().SetSignalReplyReceived(true);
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
