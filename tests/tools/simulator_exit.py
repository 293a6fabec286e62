#!/usr/bin/env python3
"""The simulator's cable at the end of a run and under a flood.

On SIGTERM the library finishes the command it is running and writes its
exit line; the simulator must carry every byte of that to the PC before it
exits. With --baud, a PC that writes faster than the line carries has to
wait, as behind a real UART, instead of growing the simulator's memory.
"""
import errno
import os
import signal
import sys
import threading
import time

from simtalk import EXIT_LINE, KER_BLOCK, START_BLOCK, Simulator, read_until


def sigterm_during_a_long_command(sim_command, failures):
    sim = Simulator(sim_command)
    try:
        read_until(sim.fd, START_BLOCK)
        os.write(sim.fd, b"at+wtest=17,3\r")  # waits 5 s on the TV, then answers KER
        read_until(sim.fd, b"======== FLUSH COMMAND 17 SUBTYPE 3 ========")
        sim.process.send_signal(signal.SIGTERM)
        data = read_until(sim.fd, EXIT_LINE, timeout=25)
        if KER_BLOCK not in data or data.index(KER_BLOCK) > data.index(EXIT_LINE):
            failures.append(f"no KER block before the exit line: {data!r}")
        rc = sim.process.wait(15)
        if rc != 0:
            failures.append(f"exit status {rc}")
    except AssertionError as e:
        failures.append(str(e))
    finally:
        sim.close()


def sigterm_when_idle(sim_command, runs):
    for _ in range(runs):
        sim = Simulator(sim_command)
        try:
            read_until(sim.fd, START_BLOCK)
            sim.process.send_signal(signal.SIGTERM)
            # Generous: under ThreadSanitizer on two busy cores the simulator
            # has been seen to take over five seconds to reach its exit line.
            read_until(sim.fd, EXIT_LINE, timeout=20)
            assert sim.process.wait(15) == 0
        finally:
            sim.close()


def signals_only_for_the_main_thread(sim_command):
    """Every thread but the main one holds the simulator's signals blocked:
    the main thread takes them when it waits for them (and while it waits,
    they show as open to it). A signal the kernel gave to another thread
    could be held there (ThreadSanitizer holds one on a thread inside a call
    it does not wrap) and the TV would never stop."""
    taken = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1}
    sim = Simulator(sim_command)
    try:
        read_until(sim.fd, START_BLOCK)  # the receive thread runs
        pid = sim.process.pid
        others = [task for task in os.listdir(f"/proc/{pid}/task") if task != str(pid)]
        assert len(others) >= 2, f"no bridge and receive thread: {others}"
        for task in sorted(others):
            with open(f"/proc/{pid}/task/{task}/status") as f:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
            blocked = int(fields["SigBlk"], 16)
            open_to = sorted(s.name for s in taken if not blocked & (1 << (s - 1)))
            assert not open_to, f"thread {task} ({fields['Name']}) takes {open_to}"
    finally:
        sim.close()


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def flood_at_9600_baud(sim_command):
    sim = Simulator(sim_command, "--baud", "9600")
    try:
        read_until(sim.fd, START_BLOCK)
        before = resident_kib(sim.process.pid)
        os.set_blocking(sim.fd, False)
        chunk = b"x" * 65536
        accepted = 0
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            try:
                accepted += os.write(sim.fd, chunk)
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    raise
                time.sleep(0.01)
        grown = resident_kib(sim.process.pid) - before
        # The line carries 960 bytes a second; the terminals and the wire
        # hold some kilobytes more. Everything else must wait in the writer.
        assert accepted < 512 * 1024, f"the simulator took {accepted} bytes in 1.5 s at 9600 baud"
        assert grown < 8 * 1024, f"the simulator grew by {grown} KiB"
        print(f"flood at 9600 baud: {accepted} bytes accepted in 1.5 s, resident memory +{grown} KiB")
    finally:
        sim.close()


def main(sim_command):
    failures = []
    threads = [threading.Thread(target=sigterm_during_a_long_command, args=(sim_command, failures))
               for _ in range(3)]
    for t in threads:
        t.start()
    signals_only_for_the_main_thread(sim_command)
    sigterm_when_idle(sim_command, 10)
    flood_at_9600_baud(sim_command)
    for t in threads:
        t.join()
    assert not failures, failures
    print("simulator exit: the KER block and the exit line arrived in every run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
