"""Talking to zuzuzizezaz-sim over its PC-side port, as a serial program does."""
import os
import select
import subprocess
import tempfile
import termios
import time
import tty

# The answer blocks as the TV flushes them: LF, the block, its checksum line.
START_BLOCK = b"\n\n*KS*\nKSTART\n%KS%\n0xb3\n"
KOK_BLOCK = b"\n\n*KS*\nKOK\n%KS%\n0xbf\n"
KER_BLOCK = b"\n\n*KS*\nKER\n%KS%\n0xbc\n"
EXIT_LINE = b"\n~~ exit AT_CmdManager Thread ...bExitThread=1\n\n"


def read_until(fd, needle, timeout=5.0):
    data = b""
    deadline = time.monotonic() + timeout
    while needle not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"timed out waiting for {needle!r}; got {data[-300:]!r}")
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the simulator closed the port
                chunk = b""
            if not chunk:
                raise AssertionError(f"port closed while waiting for {needle!r}; got {data[-300:]!r}")
            data += chunk
    return data


def journal_lines(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


class Simulator:
    """One simulated TV with its PC-side port open in raw mode."""

    def __init__(self, sim_command, *options):
        self.work = tempfile.mkdtemp(prefix="zz-sim-")
        self.link = os.path.join(self.work, "ttyTV")
        self.journal = os.path.join(self.work, "journal.txt")
        self.process = subprocess.Popen(
            list(sim_command) + ["--root", os.path.join(self.work, "root"), "--link", self.link,
                                 "--journal", self.journal] + list(options),
            stdout=subprocess.PIPE, text=True)
        self.status = {}
        while "root" not in self.status:
            key, _, value = self.process.stdout.readline().strip().partition(": ")
            if not key:
                raise AssertionError("the simulator ended before it named its port")
            self.status[key] = value
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        # TCSANOW: a flush would drop what the TV sent before the port was opened
        tty.setraw(self.fd, termios.TCSANOW)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.fd)
