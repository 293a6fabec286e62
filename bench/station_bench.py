#!/usr/bin/env python3
"""A station of simulated TVs: the production sequence on many TVs at once
against the same sequence on one TV.

For each size it starts that many simulated TVs (each its own
zuzuzizezaz-sim, its cable paced at --baud), runs `zuzuzizezaz-pc run` on all
of them at once and reports the wall time against the one-TV run (the
ratio), the client's CPU time per TV and the simulators' CPU time per TV,
both as a share of one core over the run's wall time. Every run starts on
freshly started TVs (the sequence waits for the start marker and ends with
the stop byte).

Usage: bench/station_bench.py --sim SIM --pc PC [--baud 115200] [--tvs 16 64] [--cpus N]
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def process_cpu_seconds(pid):
    """User and system time of a whole process, its ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def start_tvs(sim, work, count, baud):
    tvs = []
    for i in range(count):
        name = f"tv{i + 1}"
        link = os.path.join(work, name + ".tty")
        proc = subprocess.Popen([sim, "--root", os.path.join(work, name), "--link", link, "--baud", str(baud)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        tvs.append((proc, link))
    for proc, link in tvs:
        # The simulator names its port on its output once the TV is up.
        ready, _, _ = select.select([proc.stdout], [], [], 10)
        if not ready or not proc.stdout.readline().startswith(b"port: "):
            raise RuntimeError(f"the simulated TV at {link} did not start")
    return tvs


def stop_tvs(tvs):
    for proc, _ in tvs:
        proc.terminate()
    for proc, _ in tvs:
        proc.wait(10)
        proc.stdout.close()


def run_station(sim, pc, seq, count, baud):
    """Wall seconds, client CPU seconds and simulators' CPU seconds of one run."""
    work = tempfile.mkdtemp(prefix="zz-station-bench-")
    tvs = start_tvs(sim, work, count, baud)
    try:
        args = [pc, "--baud", str(baud)]
        for _, link in tvs:
            args += ["--port", link]
        args += ["run", seq]
        sims_before = sum(process_cpu_seconds(proc.pid) for proc, _ in tvs)
        start = time.monotonic()
        client = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = client.stdout.read()
        _, status, usage = os.wait4(client.pid, 0)
        wall = time.monotonic() - start
        client.returncode = os.waitstatus_to_exitcode(status)
        sims = sum(process_cpu_seconds(proc.pid) for proc, _ in tvs) - sims_before
        if client.returncode != 0:
            sys.stdout.write(output.decode(errors="replace"))
            raise RuntimeError(f"the run on {count} TVs failed with exit status {client.returncode}")
        return wall, usage.ru_utime + usage.ru_stime, sims
    finally:
        stop_tvs(tvs)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--pc", required=True)
    parser.add_argument("--seq", default=os.path.join(os.path.dirname(__file__), "..", "examples", "production.seq"))
    parser.add_argument("--baud", type=int, default=115200)
    parser.add_argument("--tvs", type=int, nargs="+", default=[16, 64])
    parser.add_argument("--cpus", type=int, help="keep the client and the simulators on the first N CPUs")
    args = parser.parse_args()
    if args.cpus:
        # Inherited by every process started from here on.
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:args.cpus])

    print(f"{os.path.basename(args.seq)} on simulated TVs paced at {args.baud} baud, {len(os.sched_getaffinity(0))} CPUs; "
          f"CPU shares are of one core over the run's wall time (aims: ratio <= 1.10, client < 1% a TV);")
    print(f"client CPU from its rusage, the simulators' from /proc/PID/stat in ticks of {1000 / TICK:.0f} ms a process")
    print(f"{'TVs':>4}  {'wall':>8}  {'ratio':>6}  {'client CPU':>10}  {'client a TV':>11}  {'sims a TV':>9}")
    single = None
    for count in [1] + args.tvs:
        wall, client, sims = run_station(args.sim, args.pc, args.seq, count, args.baud)
        single = single or wall
        print(f"{count:>4}  {wall:>6.2f} s  {wall / single:>6.3f}  {client:>8.3f} s  "
              f"{100 * client / count / wall:>10.3f}%  {100 * sims / count / wall:>8.2f}%", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
