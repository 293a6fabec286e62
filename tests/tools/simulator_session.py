#!/usr/bin/env python3
"""End to end over the simulator's PC-side port, as a serial program sees it.

Starts zuzuzizezaz-sim with a journal, checks the start block, an AT command
answered KOK with its middleware calls, one answered KER, a log-level line,
and that SIGTERM ends the simulator with status 0 within a second.
"""
import os
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

from simtalk import EXIT_LINE, KER_BLOCK, KOK_BLOCK, START_BLOCK, journal_lines, read_until


def main(sim_command):
    work = tempfile.mkdtemp(prefix="zz-session-")
    link = os.path.join(work, "ttyTV")
    journal = os.path.join(work, "journal.txt")
    sim = subprocess.Popen(sim_command + ["--root", os.path.join(work, "root"), "--link", link,
                            "--journal", journal], stdout=subprocess.PIPE, text=True)
    status = {}
    for _ in range(2):
        key, _, value = sim.stdout.readline().strip().partition(": ")
        status[key] = value
    assert status["port"].startswith("/dev/pts/"), status
    assert os.path.realpath(link) == status["port"], (link, status)

    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)  # a flush would drop the start block
    read_until(fd, START_BLOCK)

    os.write(fd, b"at+wtest=37,5\r")
    read_until(fd, KOK_BLOCK)
    lines = journal_lines(journal)
    i = lines.index("CMD_Handle 40 EE 01 00")
    assert lines.index("CMD_Handle 40 EB 85 00") > i, lines

    os.write(fd, b"at+wtest=30,1\r")
    read_until(fd, KER_BLOCK)

    os.write(fd, b"loglevel 3\r")
    read_until(fd, b"~~ This command is belong to Log control\n")
    assert "SystemCmd echo 3 > /sys/class/misc/ringlog/log_level_write" in journal_lines(journal)

    t0 = time.monotonic()
    sim.send_signal(signal.SIGTERM)
    read_until(fd, EXIT_LINE)
    rc = sim.wait(5)
    elapsed = time.monotonic() - t0
    assert rc == 0, rc
    assert elapsed < 1.0, elapsed
    print(f"simulator session passed; SIGTERM to exit took {elapsed * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
