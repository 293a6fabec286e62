#!/usr/bin/env python3
"""Idle CPU of the receive loop and AT command latency over the simulator's port.

Starts zuzuzizezaz-sim, measures the CPU time its receive thread (and the
whole simulator process) uses over an idle period (nothing arrives on the console), then sends `at+wtest=37,5` CR many
times and measures, for each, the time from writing the CR to the arrival of
the answer block's last byte (its checksum line).

Usage: bench/channel_latency.py [--sim build/host/bin/zuzuzizezaz-sim] [--idle 5] [--count 200]
"""
import argparse
import os
import re
import select
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty


def cpu_seconds(stat_path):
    """CPU time of a process or thread: nanoseconds from schedstat where the
    kernel keeps it, else clock ticks (utime + stime) from stat."""
    schedstat = stat_path.replace("/stat", "/schedstat")
    if os.path.exists(schedstat):
        with open(schedstat) as f:
            return int(f.read().split()[0]) / 1e9
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def receive_thread_stat(pid):
    """The /proc stat file of the library's receive thread."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip().startswith("AutoTest_CmdRe"):
                return f"/proc/{pid}/task/{tid}/stat"
    raise RuntimeError("receive thread not found")


def read_until(fd, pattern, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while not pattern.search(data):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(data[-200:])
        r, _, _ = select.select([fd], [], [], left)
        if r:
            data += os.read(fd, 4096)
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", default="build/host/bin/zuzuzizezaz-sim")
    ap.add_argument("--idle", type=float, default=5.0)
    ap.add_argument("--count", type=int, default=200)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zz-bench-")
    link = os.path.join(work, "port")
    sim = subprocess.Popen([args.sim, "--root", os.path.join(work, "root"), "--link", link],
                           stdout=subprocess.PIPE, text=True)
    try:
        sim.stdout.readline()  # port:
        sim.stdout.readline()  # root:
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        read_until(fd, re.compile(rb"loop start#+\n"), 5)
        time.sleep(0.5)
        termios.tcflush(fd, termios.TCIFLUSH)

        thread = receive_thread_stat(sim.pid)
        tasks = [f"/proc/{sim.pid}/task/{tid}/stat" for tid in os.listdir(f"/proc/{sim.pid}/task")]
        start_tasks, start_thread, start = sum(map(cpu_seconds, tasks)), cpu_seconds(thread), time.monotonic()
        time.sleep(args.idle)
        elapsed = time.monotonic() - start
        idle_thread = (cpu_seconds(thread) - start_thread) / elapsed * 100.0
        idle_process = (sum(map(cpu_seconds, tasks)) - start_tasks) / elapsed * 100.0

        answer_end = re.compile(rb"KOK\n%KS%\n0x[0-9a-f]+\n")
        latencies = []
        for _ in range(args.count):
            os.write(fd, b"at+wtest=37,5")
            time.sleep(0.002)
            t0 = time.perf_counter()
            os.write(fd, b"\r")
            read_until(fd, answer_end, 5)
            latencies.append((time.perf_counter() - t0) * 1000.0)
        latencies.sort()
        print(f"idle CPU over {args.idle:.0f} s: receive thread {idle_thread:.3f}% of one core; "
              f"whole simulator (with its cable bridge) {idle_process:.3f}%")
        print(f"at+wtest=37,5 CR -> last answer byte over {args.count} commands: "
              f"median {statistics.median(latencies):.3f} ms, "
              f"p95 {latencies[int(len(latencies) * 0.95) - 1]:.3f} ms, max {latencies[-1]:.3f} ms")
    finally:
        sim.terminate()
        sim.wait(5)


if __name__ == "__main__":
    sys.exit(main())
