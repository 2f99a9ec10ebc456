#include "ops/uStepOps.h"

#include "link/uLinkHost.h"
#include "link/uProtocol.h"
#include "link/uReplyHandlers.h"
#include "link/uRxLineBuffer.h"
#include "link/uSession.h"
#include "ops/uLineSweep.h"
#include "platform/CPort.h"

namespace StepOps {

namespace {

// The tried baud rate, with the format the PONG reported.
TLineMode reportedMode(TLineMode tried, const Protocol::PongReply& pong)
{
    if (pong.dataBits == 7 || pong.dataBits == 8)
        tried.dataBits = pong.dataBits == 7 ? dbSeven : dbEight;
    tried.stopBits = pong.stopBits == 2 ? sbTwoStopBits : sbOneStopBit;
    tried.parity = pong.parity;
    return tried;
}

} // namespace

TCommandResult IdentifyBase(quint32 waitMs)
{
    Session().IdentificationStarted();
    return AskVersion(waitMs);
}

TCommandResult AskVersion(quint32 waitMs)
{
    return SendCommand(Protocol::CmdGetVer, ckVersion, waitMs, true);
}

TSweepResult SweepLineModes(TComPort& port, TSweepView& view)
{
    // No try could change the line the server runs: nothing is sent.
    if (port.LineFixed()) {
        LinkHost().Notify(nkWarning, LineFixedText(port) +
                                         QStringLiteral("\r\nАвтоматический поиск параметров "
                                                        "линии невозможен."));
        return {TSweepOutcome::NotFound, LineModeOf(port)};
    }
    try {
        RxLineBuffer.Clear();
        const TLineMode before = LineModeOf(port);
        AbortSearch = false;

        const QList<TLineMode> modes = LineSweep::Modes();
        std::optional<TLineMode> found;
        for (int i = 0; i < modes.size() && !found; ++i) {
            if (!view.Trying(modes[i], i + 1, int(modes.size())))
                return {TSweepOutcome::Stopped, LineModeOf(port)};
            ReportedLineFormat().reset();
            const LineSweep::TryOutcome o = LineSweep::SearchTry(port, modes[i]);
            // The end of the program (Ctrl-C for the command line) ends the
            // wait as if answered; that is no answer.
            if (ApplicationTerminated())
                return {TSweepOutcome::Stopped, LineModeOf(port)};
            if (o == LineSweep::TryOutcome::PortLost)
                return {TSweepOutcome::PortLost, LineModeOf(port)};
            if (o == LineSweep::TryOutcome::Answered && ReportedLineFormat())
                found = reportedMode(modes[i], *ReportedLineFormat());
            else if (AbortSearch)
                break;
        }

        const TLineMode mode = found.value_or(before);
        view.Ended(found.has_value(), mode);
        if (!port.Connected()) // failed while a box was open
            return {TSweepOutcome::PortLost, mode};
        ApplyLineMode(port, mode);
        if (!found)
            return {TSweepOutcome::NotFound, mode};
        Session().LineSearchSucceeded(mode);
        return {TSweepOutcome::Found, mode};
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
        return {TSweepOutcome::PortLost, LineModeOf(port)};
    }
}

QString SweepFoundText() { return QStringLiteral("Корректные настройки COM-порта найдены"); }

QString SweepFailedText()
{
    return QStringLiteral("Не удалось настроить COM-порт. Проверьте правильность подключения "
                          "устройства к компьютеру.");
}

TWriteResult WriteLineMode(TComPort& port, const TLineMode& mode, const QString& templateName,
                           quint32 waitMs)
{
    using namespace LineSettings;
    TWriteResult w;
    // The base would go over to a mode the line to it cannot follow, and
    // be lost: the mode is written only where the port can follow it.
    if (port.LineFixed() && mode != LineModeOf(port)) {
        LinkHost().Notify(nkWarning,
                          LineFixedText(port) + QStringLiteral("\r\nРежим базы не изменён."));
        return w;
    }
    w.command = Protocol::ComposeSetCommPar(BaudRateIndex(mode.baud), DataBitsIndex(mode.dataBits),
                                            StopBitsIndex(mode.stopBits), ParityIndex(mode.parity));
    w.result = SendCommand(w.command, ckSetLineParams, waitMs, false);
    if (w.result != crDone) {
        w.outcome = w.result == crTimedOut ? TWriteOutcome::NotConfirmed : TWriteOutcome::NotSent;
        return w;
    }
    // The program's end stops the wait with crDone and the command still
    // pending: the port's settings, stored on the way out, must stay at the
    // mode the base runs at.
    if (PendingCommand == ckSetLineParams) {
        w.outcome = TWriteOutcome::NotConfirmed;
        return w;
    }
    Session().LineModeWritten(mode, templateName);

    try {
        ApplyLineMode(port, mode);
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
        w.outcome = TWriteOutcome::PortLost;
        w.result = crPortClosed;
        return w;
    }

    w.result = SendCommand(Protocol::CmdPing, ckPing, waitMs, true);
    // A port lost during the check has been reported by the failure recovery.
    if (w.result == crPortClosed) {
        w.outcome = TWriteOutcome::PortLost;
        return w;
    }
    Session().LineModeChecked(w.result == crDone);
    w.outcome = w.result == crDone ? TWriteOutcome::Confirmed : TWriteOutcome::ConfirmedNoPong;
    return w;
}

QString ModeAcceptedText() { return QStringLiteral("Настройки приняты"); }

QString ModeNotAnsweredText()
{
    return QStringLiteral("Режим работы установлен успешно, но ответ от устройства не получен");
}

TNetworkState ReadNetworkState(quint32 waitMs)
{
    Session().mapped.reset();
    TNetworkState s;
    s.result = SendCommand(Protocol::CmdState, ckNetState, waitMs, true);
    s.mapped = Session().mapped;
    return s;
}

void ClearDevices()
{
    Session().devices.Clear();
    LinkHost().DeviceRowsCleared();
}

TLinkTest TestLinks(quint32 waitMs)
{
    ClearDevices();
    TLinkTest t;
    t.result = SendCommand(Protocol::CmdGetAdt, ckAddressTable, waitMs, false);
    if (t.result == crDone) {
        t.linkMapAsked = true;
        t.result = SendCommand(Protocol::CmdGetMap, ckLinkMap, waitMs, false);
    }
    Session().LinksTested(t.result);
    return t;
}

TCommandResult SearchNetwork(quint32 waitMs)
{
    ClearDevices();
    const TCommandResult r = SendCommand(Protocol::CmdReconf, ckNetSearch, waitMs, false);
    Session().NetworkSearched(r);
    if (r == crDone)
        Session().mapped = true;
    return r;
}

} // namespace StepOps
