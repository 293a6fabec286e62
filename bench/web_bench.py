#!/usr/bin/env python3
"""The station's page under load: serve on many paced simulated TVs, each put
on its fixture again and again (SIGUSR1), first without the page, then with
the page and many browsers' event streams open.

It reports the station's CPU per fixture (a share of one core over the run)
in both runs and what the page adds; the time from a board change to its
arrival at each stream (its "atMs" against the clock on arrival: p50, p99,
max); the reloads the streams were sent; and the station's resident memory
sampled through each run (first, largest, last).

Usage: bench/web_bench.py --sim SIM --pc PC [--fixtures 64] [--streams 16]
                          [--seconds 90] [--baud 115200] [--every 6]
"""
import argparse
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
SEQUENCE = """factory 03 00 00 => M mode enable
factory 01 05 05 => USA OK
factory 25 01 7F => RDRV : 7F
factory 24 01 00 => RDRV : 7F
at 37,5
"""


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mib(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 2**20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Stream(threading.Thread):
    """One browser's event stream: the delay of every change, the reloads."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.delays, self.reloads = [], 0
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        self.start()

    def run(self):
        rest = b""
        while True:
            try:
                data = self.sock.recv(1 << 16)
            except OSError:
                return
            if not data:
                return
            now = time.time() * 1000
            lines = (rest + data).split(b"\n")
            rest = lines.pop()
            for line in lines:
                if line.startswith(b"data: {") and b'"atMs"' in line:
                    self.delays.append(now - json.loads(line[6:])["atMs"])
                elif line == b"event: reload":
                    self.reloads += 1


def run(args, with_page):
    work = tempfile.mkdtemp(prefix="zz-web-bench-")
    sims = []
    try:
        with open(os.path.join(work, "line.seq"), "w") as f:
            f.write(SEQUENCE)
        station = []
        for i in range(args.fixtures):
            link = os.path.join(work, f"tv{i}.tty")
            sims.append(subprocess.Popen([args.sim, "--root", os.path.join(work, f"tv{i}"), "--link", link,
                                          "--baud", str(args.baud)], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL))
            station.append(f"F{i} {link}")
        for sim in sims:
            ready, _, _ = select.select([sim.stdout], [], [], 10)
            if not ready or not sim.stdout.readline().startswith(b"port: "):
                raise RuntimeError("a simulated TV did not start")
        with open(os.path.join(work, "station.txt"), "w") as f:
            f.write("\n".join(station) + "\n")
        command = [args.pc, "serve", os.path.join(work, "line.seq"), "--station", os.path.join(work, "station.txt")]
        port = free_port()
        if with_page:
            command += ["--http", f"127.0.0.1:{port}"]
        serve = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        streams = []
        if with_page:
            for _ in range(100):
                try:
                    socket.create_connection(("127.0.0.1", port)).close()
                    break
                except OSError:
                    time.sleep(0.05)
            streams = [Stream(port) for _ in range(args.streams)]
        time.sleep(2)  # every fixture opened and waiting for its first TV
        start_cpu, start = cpu_seconds(serve.pid), time.time()
        memory = []
        next_tv = [start + args.every * i / args.fixtures for i in range(args.fixtures)]
        next_sample = start
        while time.time() - start < args.seconds:
            now = time.time()
            for i, due in enumerate(next_tv):
                if now >= due:
                    sims[i].send_signal(10)  # SIGUSR1: the next TV on this fixture
                    next_tv[i] = due + args.every
            if now >= next_sample:
                memory.append(rss_mib(serve.pid))
                next_sample += 5
            time.sleep(0.01)
        wall = time.time() - start
        cpu = cpu_seconds(serve.pid) - start_cpu
        serve.terminate()
        serve.wait(60)
        delays = sorted(d for s in streams for d in s.delays)
        return {"cpu_per_fixture": 100 * cpu / wall / args.fixtures, "cpu": cpu, "wall": wall, "memory": memory,
                "delays": delays, "reloads": sum(s.reloads for s in streams)}
    finally:
        for sim in sims:
            sim.terminate()
        for sim in sims:
            try:
                sim.wait(10)
            except subprocess.TimeoutExpired:
                sim.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--pc", required=True)
    parser.add_argument("--fixtures", type=int, default=64)
    parser.add_argument("--streams", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=90)
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--every", type=float, default=6, help="seconds between two TVs on a fixture")
    args = parser.parse_args()
    print(f"{args.fixtures} fixtures at {args.baud} baud, a TV every {args.every:g} s on each, "
          f"{args.seconds:g} s a run")
    results = {}
    for with_page in (False, True):
        r = results[with_page] = run(args, with_page)
        mem = r["memory"]
        name = f"with the page, {args.streams} streams" if with_page else "without the page"
        print(f"{name}: station CPU {r['cpu']:.2f} s in {r['wall']:.0f} s, {r['cpu_per_fixture']:.3f} % of a core "
              f"per fixture; resident memory {mem[0]:.1f} MiB first, {max(mem):.1f} largest, {mem[-1]:.1f} last "
              f"({len(mem)} samples)")
    page = results[True]
    added = 100 * (page["cpu_per_fixture"] / results[False]["cpu_per_fixture"] - 1)
    print(f"the page adds {added:.1f} % station CPU (aim: below 10 %)")
    delays = page["delays"]
    if delays:
        pick = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))]
        print(f"change to stream: {len(delays)} deliveries, p50 {pick(0.5):.1f} ms, p99 {pick(0.99):.1f} ms, "
              f"max {delays[-1]:.1f} ms (aim: p99 below 100 ms); reloads {page['reloads']}")
    else:
        print("change to stream: no event arrived")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
