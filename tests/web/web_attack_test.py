"""The station's page under slow and idle connections, on 127.0.0.1.

serve runs two simulated TVs with its page, under a limit of 1024 open
files (soft and hard). Then 76 connections send their request a byte every 3 s, and 1000
more connect and send nothing. Throughout, /api/fixtures answers within
1 s each time it is asked, and no fixture goes offline; once the attack
ends the station's tiles still wait for a TV.

    web_attack_test.py SIMULATOR CLIENT
"""
import json
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

from browser_support import FAILS, check, free_port, start_tvs, stop_all

SIM, PC = sys.argv[1:3]
SLOW, IDLE = 76, 1000
ATTACK_SECONDS = 12  # past the server's 5 s read timeout, twice
def fixtures(port, timeout=5.0):
    """The board and how long it took; None when there was no answer."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(b"GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None, time.monotonic() - start
    head, _, body = data.partition(b"\r\n\r\n")
    if not head.startswith(b"HTTP/1.1 200"):
        return None, time.monotonic() - start
    return json.loads(body), time.monotonic() - start


def slow_client(port, stop):
    request = b"GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"s" * 200 + b"\r\n\r\n"
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                for byte in request:
                    if stop.wait(3):
                        return
                    s.sendall(bytes([byte]))
        except OSError:
            if stop.wait(0.5):
                return


def run(work):
    pc = lambda *args: subprocess.run([PC, *args], capture_output=True, text=True, timeout=60)
    with open(os.path.join(work, "line.seq"), "w") as f:
        f.write("factory 03 00 00 => M mode enable\n")
    sims, ttys = start_tvs(SIM, pc, work, 2)
    lines = [f"A{i + 1} {tty}" for i, tty in enumerate(ttys)]
    with open(os.path.join(work, "station.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    port = free_port()

    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))  # no raising it either

    serve = subprocess.Popen([PC, "serve", os.path.join(work, "line.seq"), "--station",
                              os.path.join(work, "station.txt"), "--retry", "0.2", "--http", f"127.0.0.1:{port}"],
                             stdout=open(os.path.join(work, "serve.log"), "w"), stderr=subprocess.STDOUT,
                             preexec_fn=low_limit)
    stop = threading.Event()
    idle, threads = [], []
    try:
        board = None
        for _ in range(200):
            board, _ = fixtures(port)
            if board and len(board["tiles"]) == 2 and all(t["state"] == "waiting" for t in board["tiles"]):
                break
            time.sleep(0.05)
        check(board is not None and all(t["state"] == "waiting" for t in board["tiles"]),
              f"two fixtures waiting for a TV: {board}")
        threads = [threading.Thread(target=slow_client, args=(port, stop), daemon=True) for _ in range(SLOW)]
        for t in threads:
            t.start()
        refused = 0
        for _ in range(IDLE):
            try:
                idle.append(socket.create_connection(("127.0.0.1", port), timeout=2))
            except OSError:
                refused += 1
        print(f"{len(idle)} idle connections open, {refused} not")
        worst, asked, offline = 0.0, 0, set()
        end = time.monotonic() + ATTACK_SECONDS
        while time.monotonic() < end:
            board, took = fixtures(port)
            asked += 1
            worst = max(worst, took)
            if not check(board is not None and took < 1.0, f"/api/fixtures answered in {took:.2f} s"):
                continue
            offline |= {t["fixture"] for t in board["tiles"] if t["state"] == "offline"}
            time.sleep(0.1)
        print(f"/api/fixtures asked {asked} times under attack, slowest {worst * 1000:.0f} ms")
        check(not offline, f"no fixture went offline: {sorted(offline)}")
    finally:
        stop.set()
        for s in idle:
            s.close()
        stop_all(serve, sims)
    log = open(os.path.join(work, "serve.log")).read()
    check("Too many open files" not in log, "no port ran out of file descriptors")
    if FAILS:
        print(log[-3000:])


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < 4096:
        print(f"skipped: this test needs 4096 open files, the hard limit is {hard}")
        return 77
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 4096), hard))
    with tempfile.TemporaryDirectory(prefix="zz-web-attack-") as work:
        run(work)
    print("web attack test:", "ok" if not FAILS else f"{len(FAILS)} failed")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
