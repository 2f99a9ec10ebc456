#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// Enter on a focused button presses it, as Space does: Qt presses a push
// button on Enter only when it is a dialog's default.

// Installs the key handling for the whole application, once.
void InstallButtonEnterKey();
