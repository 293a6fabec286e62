"""What the pages can vouch for, in a real browser (headless Chromium).

Under with_postgres.sh (ZZ_PG_URL, ZZ_PG_STATE_DIR): a station (serve, two
simulated TVs, its page) and the line's page (serve-web) on one PostgreSQL.

- The station's page, refused while every event stream is taken (503),
  comes back by itself once streams are free.
- The station stopped (SIGSTOP): its page greys out and says since when it
  is not live; going on (SIGCONT) it is live again.
- The station started again with its fixtures renamed, on the same port
  and at the same change number: the open page shows the new tiles only
  (a new epoch); so does the line's page.
- The database away, and frozen (SIGSTOP): the line's page says "database
  unavailable" and greys every tile, its reads are answered 503 by their
  deadline; back, it clears.
- The station killed (SIGKILL): the line's page shows its tiles as "not
  reporting since", also after a fresh page load.

    browser_line_test.py SIMULATOR CLIENT WITH_POSTGRES

Exit 77 (skipped) when Chromium cannot start or there is no PostgreSQL.
"""
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

from browser_support import check, free_port, page, run_in_browser, start_tvs, tiles, wait_for, wait_port

SIM, PC, WITH_POSTGRES = sys.argv[1:4]
URL = os.environ.get("ZZ_PG_URL", "")
STATE = os.environ.get("ZZ_PG_STATE_DIR", "")
STREAMS = 48  # what serve's page holds at once


def open_stream(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    s.settimeout(10)
    seen = b""
    while b"\r\n" not in seen:
        seen += s.recv(4096)
    return s, seen.split(b"\r\n")[0]


class Station:
    def __init__(self, work, names, http_port, tvs):
        path = os.path.join(work, "station.txt")
        with open(path, "w") as f:
            f.write("".join(f"{name} {tty}\n" for name, tty in zip(names, tvs)))
        self.proc = subprocess.Popen(
            [PC, "serve", os.path.join(work, "line.seq"), "--station", path, "--db", URL, "--station-name", "st1",
             "--http", f"127.0.0.1:{http_port}"],
            stdout=open(os.path.join(work, "serve.log"), "a"), stderr=subprocess.STDOUT)
        check(wait_port(http_port), "the station serves its page")

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run(work, driver):
    pc = lambda *args: subprocess.run([PC, *args], capture_output=True, text=True, timeout=60)
    out = pc("inventory", "--db", URL, "add-macs", "00:1A:2B:00:20:00", "10")
    check(out.returncode == 0, f"add-macs: {out.stderr}")
    with open(os.path.join(work, "line.seq"), "w") as f:
        f.write("factory 03 00 00 => M mode enable\nfactory 24 01 00 => RDRV : 7F\n")
    sims, ttys = start_tvs(SIM, pc, work, 2)
    http = free_port()
    line_port = free_port()
    station = Station(work, ["A1", "A2"], http, ttys)
    web = None
    try:
        # Every stream taken: the page is refused, and comes back by itself.
        held = [open_stream(http) for _ in range(STREAMS)]
        check(all(status.endswith(b" 200 OK") for _, status in held), "the streams are open")
        driver.get(f"http://127.0.0.1:{http}/")
        wait_for(driver, "the two tiles", lambda d: set(tiles(d)) == {"A1", "A2"})
        time.sleep(0.5)  # the page's stream has been refused by now, or it would be live
        check(not page(driver)["up"], f"refused, the page is not live: {page(driver)}")
        for s, _ in held:
            s.close()
        wait_for(driver, "the page follows the stream once streams are free",
                 lambda d: page(d)["up"] and page(d)["link"] == "live", 30)
        check(page(driver)["updated"].startswith("last update "), f"the last update: {page(driver)}")

        # The station stopped: its page greys out, then is live again.
        station.proc.send_signal(signal.SIGSTOP)
        shown = wait_for(driver, "a stopped station's page greys out",
                         lambda d: page(d)["stale"] and page(d)["link"].startswith("not live since ") and page(d), 20)
        print(f"stopped station: {shown}")
        station.proc.send_signal(signal.SIGCONT)
        wait_for(driver, "the station goes on: live again", lambda d: page(d)["up"] and not page(d)["stale"], 30)

        # Started again with renamed fixtures, at the same change number.
        seq_before = driver.execute_script("return state.seq")
        station.stop()
        station = Station(work, ["B1", "B2"], http, ttys)
        wait_for(driver, "the open page shows the restarted station's tiles only",
                 lambda d: set(tiles(d)) == {"B1", "B2"}, 30)
        print(f"restart: seq {seq_before} -> {driver.execute_script('return state.seq')}")

        web = subprocess.Popen([PC, "serve-web", "--db", URL, "--http", f"127.0.0.1:{line_port}", "--poll", "0.2"],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(work, "web.log"), "w"), text=True)
        web.stdout.readline()
        driver.get(f"http://127.0.0.1:{line_port}/")
        wait_for(driver, "the line's page: the station's tiles, vouched for",
                 lambda d: set(tiles(d)) == {"B1", "B2"} and not any(t["unvouched"] for t in tiles(d).values())
                 and page(d)["up"], 20)

        # The database away: said, and every tile greyed; back: cleared.
        out = subprocess.run([WITH_POSTGRES, "--down", STATE], capture_output=True, text=True, timeout=60)
        check(out.returncode == 0, f"the database goes down: {out.stderr}")
        down_at = time.time()
        shown = wait_for(driver, "the line's page says the database is unavailable",
                         lambda d: "database unavailable" in page(d)["health"] and
                         all(t["unvouched"] for t in tiles(d).values()) and page(d), 30)
        if shown:
            print(f"database away: shown after {time.time() - down_at:.1f} s: {shown['health']!r}")
        check(page(driver)["up"], "the line's page itself is still live")
        out = subprocess.run([WITH_POSTGRES, "--up", STATE], capture_output=True, text=True, timeout=60)
        check(out.returncode == 0, f"the database comes back: {out.stderr}")
        wait_for(driver, "the database back: the banner goes, the tiles are vouched for",
                 lambda d: not page(d)["health"] and not any(t["unvouched"] for t in tiles(d).values()), 40)

        # The database frozen (every process of the server stopped): the
        # same within a bounded time, and a read of the page is answered
        # "database unavailable" by its deadline, never a hang.
        with open(os.path.join(STATE, "server")) as f:
            postmaster = int(f.readline())
        frozen = [postmaster] + [int(p) for p in subprocess.run(
            ["ps", "-o", "pid=", "--ppid", str(postmaster)], capture_output=True, text=True).stdout.split()]
        for pid in frozen:
            os.kill(pid, signal.SIGSTOP)
        try:
            frozen_at = time.time()
            shown = wait_for(driver, "the line's page says the frozen database is unavailable",
                             lambda d: "database unavailable" in page(d)["health"] and
                             all(t["unvouched"] for t in tiles(d).values()), 30)
            if shown:
                print(f"database frozen: shown after {time.time() - frozen_at:.1f} s")
            asked = time.time()
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{line_port}/api/inventory", timeout=30)
                check(False, "the inventory answered from a frozen database")
            except urllib.error.HTTPError as e:
                took = time.time() - asked
                body = e.read().decode()
                check(e.code == 503 and "database unavailable" in body and took < 10,
                      f"a frozen database: {e.code} {body!r} after {took:.1f} s")
                print(f"/api/inventory on a frozen database: {e.code} after {took:.1f} s")
        finally:
            for pid in frozen:
                os.kill(pid, signal.SIGCONT)
        wait_for(driver, "the database going on: the banner goes",
                 lambda d: not page(d)["health"] and not any(t["unvouched"] for t in tiles(d).values()), 40)

        # The station killed: its tiles "not reporting since", also on a fresh load.
        station.stop(signal.SIGKILL)
        killed_at = time.time()
        shown = wait_for(driver, "the killed station is not reporting",
                         lambda d: "Station st1: not reporting since" in page(d)["health"] and
                         all(t["unvouched"] and "not reporting since" in t["text"] for t in tiles(d).values())
                         and page(d), 30)
        if shown:
            print(f"killed station: shown after {time.time() - killed_at:.1f} s: {shown['health']!r}")
        driver.get(f"http://127.0.0.1:{line_port}/")
        wait_for(driver, "after a fresh load too",
                 lambda d: len(tiles(d)) == 2 and all(t["unvouched"] for t in tiles(d).values()), 20)
        check(not any("RUNNING" in t["text"] and not t["unvouched"] for t in tiles(driver).values()),
              "no tile shown live")
    finally:
        station.stop(signal.SIGKILL)
        if web:
            web.send_signal(signal.SIGTERM)
            web.wait(10)
        for sim in sims:
            sim.send_signal(signal.SIGTERM)
            sim.wait(10)


def main():
    if not URL or not STATE:
        print("skipped: no PostgreSQL (run under with_postgres.sh)")
        return 77
    return run_in_browser(run, "browser line test", ["serve.log", "web.log"])


if __name__ == "__main__":
    sys.exit(main())
