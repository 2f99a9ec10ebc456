#pragma once
// Stay-on-top windows step down while a modal dialog or message box is up,
// so that the dialog never opens hidden behind them (with the window under
// it blocked, the program would look frozen); they are back on top when the
// last modal window has gone.

class QWidget;

void LowerWhileModal(QWidget* window);
