#pragma once
// Enter on a focused button presses it, as Space does: Qt presses a push
// button on Enter only when it is a dialog's default.

// Installs the key handling for the whole application, once.
void InstallButtonEnterKey();
