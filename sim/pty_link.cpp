/*
 * Opens and closes pseudo-terminal pairs, sets their terminal modes and links the sandbox console
 * to one by its slave name.
 */
#include "pty_link.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "zz_sim.h"

namespace zz::sim {

bool OpenBinaryPty(Pty* pPty) {
    char name[256] = {0};
    if (openpty(&pPty->master, &pPty->slave, name, nullptr, nullptr) != 0) return false;
    pPty->slaveName = name;
    struct termios tio;
    // Raw modes are best effort: if the attributes cannot be read, the pair is still returned as
    // opened.
    if (tcgetattr(pPty->slave, &tio) == 0) {
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
        tcsetattr(pPty->slave, TCSANOW, &tio);
    }
    return true;
}

bool SetKernelOutputModes(int fd) {
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) return false;
    tio.c_oflag |= static_cast<tcflag_t>(OPOST | ONLCR);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

void ClosePty(Pty* pPty) {
    if (pPty->master >= 0) close(pPty->master);
    if (pPty->slave >= 0) close(pPty->slave);
    // Marking both ends as -1 makes a second close do nothing.
    pPty->master = pPty->slave = -1;
}

bool LinkConsole(const std::string& slaveName) {
    std::string console = HostPath("/dev/console");
    // symlink fails on an existing name, so any earlier link goes first.
    unlink(console.c_str());
    return symlink(slaveName.c_str(), console.c_str()) == 0;
}

}  // namespace zz::sim
