#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// Stay-on-top windows step down while a modal dialog or message box is up,
// so that the dialog never opens hidden behind them (with the window under
// it blocked, the program would look frozen); they are back on top when the
// last modal window has gone.

class QWidget;

void LowerWhileModal(QWidget* window);
