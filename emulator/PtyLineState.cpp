/*
 * Gets and sets a terminal's baud rate, stop bits and odd-parity flag through the termios2 ioctls,
 * with the speed as a plain number. The setter edits the current settings, so the other flags keep
 * their values.
 */
#include "emulator/PtyLineState.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace emu::detail {

bool readPtyLineState(int fd, PtyLineState* state)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    state->baud = int(t.c_ospeed);
    state->twoStopBits = (t.c_cflag & CSTOPB) != 0;
    state->oddParity = (t.c_cflag & PARODD) != 0;
    return true;
}

bool setPtyLineState(int fd, const PtyLineState& state)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Both rate codes must go before BOTHER is put in, since the kernel takes c_ispeed and
    // c_ospeed as numbers only under BOTHER.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSTOPB | PARODD);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    if (state.twoStopBits)
        t.c_cflag |= CSTOPB;
    if (state.oddParity)
        t.c_cflag |= PARODD;
    t.c_ispeed = t.c_ospeed = unsigned(state.baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace emu::detail
