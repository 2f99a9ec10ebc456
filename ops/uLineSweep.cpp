#include "ops/uLineSweep.h"

#include "link/uCommand.h"
#include "link/uProtocol.h"
#include "platform/CPort.h"
#include "ui/uLog.h"

#include <QCoreApplication>

bool AbortSearch = true;

namespace LineSweep {

QList<TLineMode> Modes()
{
    const int dataCount = int(LineSettings::DataBitsItems().size());
    const int parityCount = int(LineSettings::ParityItems().size());
    const int stopCount = int(LineSettings::StopBitsItems().size());
    const int baudCount = int(LineSettings::BaudRateItems().size());
    QList<TLineMode> modes;
    modes.reserve(dataCount * parityCount * stopCount * baudCount);
    for (int bs = dataCount - 1; bs >= 0; --bs)
        for (int pr = 0; pr < parityCount; ++pr)
            for (int sb = 0; sb < stopCount; ++sb)
                for (int br = 0; br < baudCount; ++br)
                    modes << LineSettings::ModeAt(br, bs, sb, pr);
    return modes;
}

TryOutcome SearchTry(TComPort& port, const TLineMode& mode)
{
    using namespace LineSettings;
    WriteTraceLog(QStringLiteral("bs=%1 pr=%2 sb=%3 br=%4")
                      .arg(DataBitsItems().value(DataBitsIndex(mode.dataBits)),
                           ParityItems().value(ParityIndex(mode.parity)),
                           StopBitsItems().value(StopBitsIndex(mode.stopBits)),
                           BaudRateItems().value(BaudRateIndex(mode.baud))),
                  true, true);
    // A sweep runs on an open port (the step opened it; every try reopens
    // it): closed here, the failure recovery has run meanwhile.
    QCoreApplication::processEvents();
    if (!port.Connected())
        return TryOutcome::PortLost;

    WriteTraceLog(QStringLiteral("Перед сменой настроек порта"), false, true);
    port.Close();
    WriteTraceLog(QStringLiteral("Закрыли порт"), false, true);
    SetLineValues(port, mode);
    WriteTraceLog(QStringLiteral("Сменили настройки"), false, true);
    port.Open();
    WriteTraceLog(QStringLiteral("Открыли порт"), false, true);
    const TCommandResult r = SendCommand(Protocol::CmdPing, ckPing, 1000, true);
    WriteTraceLog(QStringLiteral("Отправили запрос"), false, true);
    // A failure during the wait has been handled already (box shown, port
    // closed); whatever the result says, nobody answered at these settings.
    if (!port.Connected())
        return TryOutcome::PortLost;
    return r == crDone ? TryOutcome::Answered : TryOutcome::NoAnswer;
}

} // namespace LineSweep
