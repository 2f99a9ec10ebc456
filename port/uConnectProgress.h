#pragma once
// The window's view of a network port being connected: after a moment a
// small modal box names the address, with "Отмена" to give up the attempt.
// A connection made at once shows nothing.

class QWidget;
class TComPort;

void ShowConnectingOf(TComPort* port, QWidget* window);
