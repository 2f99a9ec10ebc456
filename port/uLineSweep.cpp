/*
 * Tries line-parameter combinations on the open port until something answers PING. Sweep generates
 * the index combinations and hands each to a callback, which may use SearchTry to reconfigure the
 * port and ask. AbortSearch is the shared stop flag, read after each try, so a stop request takes
 * effect once the current try ends.
 */
#include "port/uLineSweep.h"

#include "link/uCommand.h"
#include "link/uLineSettings.h"
#include "platform/CPort.h"
#include "ui/uLog.h"

#include <QCoreApplication>

bool AbortSearch = true;

namespace LineSweep {

void ApplyChoice(TComPort& port, const TLineChoice& c)
{
    port.BaudRate = LineSettings::BaudRateAt(c.baudRate);
    port.DataBits = LineSettings::DataBitsAt(c.dataBits);
    port.StopBits = LineSettings::StopBitsAt(c.stopBits);
    port.Parity.Bits = LineSettings::ParityAt(c.parity);
}

TryOutcome SearchTry(TComPort& port, const TLineChoice& c)
{
    WriteTraceLog(QStringLiteral("bs=%1 pr=%2 sb=%3 br=%4")
                      .arg(LineSettings::DataBitsItems().value(c.dataBits),
                           LineSettings::ParityItems().value(c.parity),
                           LineSettings::StopBitsItems().value(c.stopBits),
                           LineSettings::BaudRateItems().value(c.baudRate)),
                  true, true);
    // A sweep runs on an open port (the step opened it; every try reopens
    // it): closed here, the failure recovery has run meanwhile.
    QCoreApplication::processEvents();
    if (!port.Connected())
        return TryOutcome::PortLost;

    WriteTraceLog(QStringLiteral("Перед сменой настроек порта"), false, true);
    // Close, change, open, in this order: ApplyChoice needs a closed port, and PING needs it open
    // again with the new values.
    port.Close();
    WriteTraceLog(QStringLiteral("Закрыли порт"), false, true);
    ApplyChoice(port, c);
    WriteTraceLog(QStringLiteral("Сменили настройки"), false, true);
    port.Open();
    WriteTraceLog(QStringLiteral("Открыли порт"), false, true);
    const TCommandResult r = SendCommand(QStringLiteral("PING"), ckPing, 1000, true);
    WriteTraceLog(QStringLiteral("Отправили запрос"), false, true);
    // A failure during the wait has been handled already (box shown, port
    // closed); whatever the result says, nobody answered at these settings.
    if (!port.Connected())
        return TryOutcome::PortLost;
    // Any result other than crDone counts as silence, so the sweep moves on.
    return r == crDone ? TryOutcome::Answered : TryOutcome::NoAnswer;
}

TryOutcome Sweep(const std::function<TryOutcome(const TLineChoice&)>& tryAt)
{
    const int dataCount = int(LineSettings::DataBitsItems().size());
    const int parityCount = int(LineSettings::ParityItems().size());
    const int stopCount = int(LineSettings::StopBitsItems().size());
    const int baudCount = int(LineSettings::BaudRateItems().size());
    // With the baud rate innermost, the first baudCount tries differ in speed alone.
    for (int bs = dataCount - 1; bs >= 0; --bs)
        for (int pr = 0; pr < parityCount; ++pr)
            for (int sb = 0; sb < stopCount; ++sb)
                for (int br = 0; br < baudCount; ++br) {
                    const TryOutcome o = tryAt({bs, pr, sb, br});
                    // An aborted sweep returns its last try's outcome: an answer that arrives
                    // along with the stop request still counts, while NoAnswer looks the same as
                    // an exhausted sweep.
                    if (o != TryOutcome::NoAnswer || AbortSearch)
                        return o;
                }
    return TryOutcome::NoAnswer;
}

} // namespace LineSweep
