/*
 * Opens a pseudo-terminal pair, puts it in raw mode and keeps both ends open until destruction. If
 * opening fails, both descriptors stay -1 and reads and writes do nothing.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    // Without raw mode the terminal would echo input and translate line ends, and the bytes would
    // not arrive as written.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
    m_path = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

QByteArray PtyPair::readAvailable(int timeoutMs)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    pollfd p{m_master, POLLIN, 0};
    int wait = timeoutMs;
    while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, int(n));
        // The full time-out applies only to the first bytes; after that, a 20 ms silence ends the
        // read.
        wait = 20; // take what follows closely, then stop
    }
    return out;
}

void PtyPair::write(const QByteArray& bytes)
{
    if (m_master >= 0 && !bytes.isEmpty())
        (void)!::write(m_master, bytes.constData(), size_t(bytes.size()));
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Marks it closed, so the destructor's call after an explicit one closes nothing twice.
    m_master = -1;
}
