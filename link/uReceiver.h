#pragma once
#include <QByteArray>

// Appends received bytes to RxLineBuffer, then traces and dispatches every
// complete line. The port's receive event reads and hands its bytes here.
void ProcessReceived(const QByteArray& chunk);
