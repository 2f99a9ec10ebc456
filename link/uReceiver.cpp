#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uReplyHandlers.h"
#include "link/uRxLineBuffer.h"

void TForm1::ComPortRxChar(int count)
{
    try {
        QByteArray chunk;
        ComPort->ReadStr(chunk, count);
        RxLineBuffer.Append(chunk);
        QByteArray raw;
        while (RxLineBuffer.TakeLine(raw)) {
            if (raw.isEmpty())
                continue;
            const QString line = FromWire(raw);
            TraceToTerminal(line, false, false);
            DispatchReply(line);
        }
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
    }
}
