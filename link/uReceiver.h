#pragma once
#include <QByteArray>

class TComPort;

// Appends received bytes to RxLineBuffer, then traces and dispatches every
// complete line.
void ProcessReceived(const QByteArray& chunk);
// The port's receive event: reads count bytes from port and processes them;
// a failing read runs the failure recovery.
void ReceiveFromPort(TComPort* port, int count);
