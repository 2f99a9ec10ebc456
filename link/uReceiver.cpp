/*
 * Bytes from the port join the shared line buffer, and each complete line is decoded, traced and
 * then dispatched. One chunk may carry several lines or only part of one, which then waits for
 * later bytes.
 */
#include "link/uReceiver.h"

#include "link/uCommand.h"
#include "link/uReplyHandlers.h"
#include "link/uRxLineBuffer.h"
#include "platform/CPort.h"

void ProcessReceived(const QByteArray& chunk)
{
    RxLineBuffer.Append(chunk);
    QByteArray raw;
    while (RxLineBuffer.TakeLine(raw)) {
        if (const qsizetype dropped = RxLineBuffer.DroppedFromLine())
            TraceToTerminal(QStringLiteral("[отброшено байт без конца строки: %1]").arg(dropped),
                            false, false);
        // Two CR LF in a row give an empty line, which is neither traced nor dispatched.
        if (raw.isEmpty())
            continue;
        const QString line = FromWire(raw);
        TraceToTerminal(line, false, false);
        DispatchReply(line);
    }
}

void ReceiveFromPort(TComPort* port, int count)
{
    try {
        QByteArray chunk;
        port->ReadStr(chunk, count);
        ProcessReceived(chunk);
    } catch (const EComPort& e) {
        // Lines still buffered wait for the next event or the next command.
        HandlePortFailure(e.Message());
    }
}
