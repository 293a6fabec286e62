// Pseudo-terminal plumbing of the simulated TV: the console terminal and a
// second terminal that plays the PC's end of a null-modem cable.
#ifndef ZUZUZIZEZAZ_PTY_LINK_H
#define ZUZUZIZEZAZ_PTY_LINK_H

#include <string>

namespace zz::sim {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string slaveName;
};

// Opens a pseudo-terminal. A binary-clean console: no output
// post-processing and no echo, so bytes reach the other end as sent.
bool OpenBinaryPty(Pty* pPty);
void ClosePty(Pty* pPty);
// Gives a terminal the kernel's default output processing (OPOST and
// ONLCR: every LF written leaves as CR LF), as a TV console left at its
// defaults has.
bool SetKernelOutputModes(int fd);

// Points the library's "/dev/console" in the sandbox at a terminal.
bool LinkConsole(const std::string& slaveName);

}  // namespace zz::sim

#endif
