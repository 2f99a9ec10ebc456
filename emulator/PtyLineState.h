#pragma once
// Line settings of a pseudo-terminal, read and written through termios2 so that
// any baud rate (14400, 56000, …) comes through exactly. Kept apart from
// <termios.h>, whose struct termios clashes with the kernel's.

namespace emu::detail {

struct PtyLineState {
    int baud = 0;
    bool twoStopBits = false;
    bool oddParity = false;
};

bool readPtyLineState(int fd, PtyLineState* state);
bool setPtyLineState(int fd, const PtyLineState& state);

} // namespace emu::detail
