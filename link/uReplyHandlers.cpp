/*
 * Turns each received line into its effect: DispatchReply trims and classifies it, then runs one
 * handler. Every handler first checks PendingCommand, so a late or unsolicited reply changes
 * nothing. Replies that complete a command reset PendingCommand, which is what the sender waits
 * for; row and status lines leave it set until their closing line arrives. Table data goes into
 * the session first and the host is told afterwards.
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

// Filled only by a PONG that parsed while a PING was pending. ReportedLineFormat hands out this
// very object, so clearing it there clears it here.
std::optional<PongReply> g_reportedFormat;

// The device table is the session's; the front end is told of each row a
// reply changes, once the row holds all the reply's cells.
void setCells(int row, std::initializer_list<std::pair<int, QString>> cells)
{
    TDeviceRecord& t = Session().devices;
    // A row the table refuses drops the whole reply, and the host hears nothing.
    if (!t.EnsureRow(row))
        return;
    // Columns not listed keep their text; an empty list only makes the row exist and reports it.
    for (const auto& [column, text] : cells)
        t.SetCell(row, column, text);
    LinkHost().DeviceRowChanged(row, t.Row(row));
}

void onBanner(const QString& line)
{
    if (PendingCommand != ckVersion)
        return;
    // Reset before the host call, which may run a modal loop or throw: the command counts as
    // answered either way, and a second banner meanwhile is ignored.
    PendingCommand = ckNone;
    Session().BaseIdentified(line);
    try {
        LinkHost().BannerReceived(line);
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
    // A malformed PONG leaves the command pending, so a later valid one can still answer it.
    if (!pong)
        return;
    PendingCommand = ckNone;
    g_reportedFormat = pong;
    // The host takes stop bits before parity, the reverse of the wire order: PONG 7 EVEN 2 is
    // reported as 7, 2, 2, where the last 2 means even.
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
    setCells(0, {{TDeviceRows::colNumber, QStringLiteral("-")},
                 {TDeviceRows::colAddress, *address},
                 {TDeviceRows::colType, QStringLiteral("База")}});
}

void onDevice(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto dev = ParseDevice(line);
    if (!dev)
        return;
    // The link cell is emptied so that a status from an earlier search does not stand until this
    // device's LNK_ line comes.
    setCells(dev->row, {{TDeviceRows::colNumber, dev->caption},
                        {TDeviceRows::colAddress, dev->address},
                        {TDeviceRows::colType, QStringLiteral("Абонент")},
                        {TDeviceRows::colLink, QString()}});
}

void onLink(const QString& line)
{
    if (PendingCommand != ckNetSearch)
        return;
    const auto link = ParseLink(line);
    if (!link)
        return;
    setCells(link->row, {{TDeviceRows::colLink, LinkStatusText(link->status)}});
}

void onEnd()
{
    if (PendingCommand != ckNetSearch)
        return;
    // Cleared first, so the host finds no search in progress when it is told of the end.
    PendingCommand = ckNone;
    LinkHost().NetworkSearchEnded();
}

void onNetNumber(const QString& line)
{
    // Address-table and link-map rows share the same prefix; only the pending command tells which
    // layout applies, 45 characters or 34.
    if (PendingCommand == ckAddressTable) {
        const auto row = ParseAddressTableRow(line);
        if (!row)
            return;
        // Row 0 is the base and has no link to itself, hence the dashes. For a subscriber the link
        // cell is left out, so a status already shown survives an address-table read.
        if (row->row == 0)
            setCells(0, {{TDeviceRows::colAddress, row->address},
                         {TDeviceRows::colNumber, QStringLiteral("-")},
                         {TDeviceRows::colType, QStringLiteral("База")},
                         {TDeviceRows::colLink, QStringLiteral("-")}});
        else
            setCells(row->row, {{TDeviceRows::colAddress, row->address},
                                {TDeviceRows::colNumber, row->caption},
                                {TDeviceRows::colType, QStringLiteral("Абонент")}});
    } else if (PendingCommand == ckLinkMap) {
        const auto row = ParseLinkMapRow(line);
        if (!row)
            return;
        // A state the table does not show still lists the row.
        if (row->state == 0)
            setCells(row->row, {{TDeviceRows::colLink, QStringLiteral("нет связи")}});
        else if (row->state == 1)
            setCells(row->row, {{TDeviceRows::colLink, QStringLiteral("OK")}});
        else
            setCells(row->row, {});
    }
}

// A closing line ends only its own command: END_GETMAP during GETADT is ignored.
void onEndOf(TCommandKind kind)
{
    if (PendingCommand == kind)
        PendingCommand = ckNone;
}

void onNetStatus(const QString& line)
{
    if (PendingCommand != ckNetState)
        return;
    // Started, Configured and Linked lines land here too, but yield no value and are passed over.
    // The command stays pending until END_STATE.
    const auto mapped = ParseMapped(line);
    if (!mapped)
        return;
    Session().mapped = *mapped;
    LinkHost().NetworkStateReported(*mapped);
}

void onSignal(const QString& line)
{
    if (PendingCommand != ckSignal)
        return;
    const auto reply = ParseSignal(line);
    const TDeviceRecord& t = Session().devices;
    if (reply) {
        // Row 0 is the base and is never compared.
        for (int row = 1; row < t.RowCount(); ++row) {
            // Matched by address, not by the row that was polled; the first matching row takes the
            // level and the search stops.
            if (t.Cell(row, TDeviceRows::colAddress).compare(reply->address, Qt::CaseInsensitive) !=
                0)
                continue;
            LinkHost().SubscriberLevel(row, reply->level);
            // The history gets the address as the table spells it, whatever the letter case of the
            // reply; a reply without a level is recorded too.
            SignalHistory().RecordReply(row, t.Cell(row, TDeviceRows::colAddress), reply->level,
                                        TSignalHistory::Now());
            break;
        }
    }
    // Set even when no row matched: it says that an answer came, not that it was stored.
    // PendingCommand is not reset here, unlike in the other completing handlers.
    LinkHost().SetSignalReplyReceived(true);
}

} // namespace

std::optional<PongReply>& ReportedLineFormat() { return g_reportedFormat; }

void DispatchReply(const QString& received)
{
    // Trimming comes first because the parsers count fixed positions: one leading blank would
    // shift a Device line's row number from 8–9 and spoil its exact length of 28.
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
