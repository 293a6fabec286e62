"""The station's page in a real browser (headless Chromium through Selenium).

serve runs on four simulated TVs, one of them made to fail a step; the page
shows the four tiles, and switching the TVs on (SIGUSR1) takes every tile
through running to PASS or FAIL within a second of the event reaching a
plain event-stream client. The record search finds a TV by its MAC; the
shift counts and the chart agree with the TV records. Then serve-web shows
the same line from the database, with a fixture row whose name is markup:
it shows as text and runs nothing.

    browser_test.py SIMULATOR CLIENT SCREENSHOT

Exit 77 (skipped) only when Chromium cannot start on this machine.
"""
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

from browser_support import check, free_port, run_in_browser, serve_web, stop_all, tiles, wait_for
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SIM, PC, SCREENSHOT = sys.argv[1:4]
MARKUP = "<img src=x onerror=alert(1)>"


class EventClock:
    """A plain event-stream client: when each change reached it, by fixture and state."""

    def __init__(self, port):
        self.arrived = {}
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        buffer = b""
        while True:
            data = self.sock.recv(65536)
            if not data:
                return
            now = time.time()
            buffer += data
            for line in buffer.split(b"\n")[:-1]:
                if line.startswith(b"data: {"):
                    event = json.loads(line[6:])
                    if event.get("type") == "tile":
                        tile = event["tile"]
                        state = tile["state"]
                        if state == "waiting" and tile["lastVerdict"] in ("pass", "fail"):
                            state = tile["lastVerdict"]
                        key = (tile["fixture"], state)
                        self.arrived.setdefault(key, now)
            buffer = buffer.split(b"\n")[-1]


# Records each tile's states as the page draws them, with the browser's clock.
OBSERVE = """
window.__states = [];
const note = () => document.querySelectorAll('#tiles .tile').forEach((t) => {
  const last = window.__states.filter((s) => s.f === t.dataset.fixture).pop();
  if (!last || last.s !== t.dataset.shown) window.__states.push({f: t.dataset.fixture, s: t.dataset.shown, t: Date.now() / 1000});
});
new MutationObserver(note).observe(document.getElementById('tiles'), {childList: true, subtree: true});
note();
"""


def run(work, driver):
    pc = lambda *args: subprocess.run([PC, *args], capture_output=True, text=True, timeout=60)
    db = os.path.join(work, "line.db")
    out = pc("inventory", "--db", db, "add-macs", "00:1A:2B:00:10:00", "100")
    check(out.returncode == 0, f"add-macs: {out.stderr}")
    seq = os.path.join(work, "line.seq")
    with open(seq, "w") as f:
        f.write("factory 03 00 00 => M mode enable\nset-mac @inventory\n"
                "factory 25 01 7F => RDRV : 7F\nfactory 24 01 00 => RDRV : {red_drive:hex in 70..8F}\n")
    sims, station = [], []
    for i in range(4):
        args = [SIM, "--root", os.path.join(work, f"tv{i}"), "--link", os.path.join(work, f"tv{i}.tty")]
        if i == 2:
            args += ["--fail", "E2"]  # white balance fails on this TV
        # The drive values read back: 0x8A, 0x8C, 0x8E, near the upper limit 0x8F.
        args += ["--value", f"GetRDRVData={138 + 2 * min(i, 2)}"]
        sim = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()  # "port: ..." once it is up
        sims.append(sim)
        # The TV's start block of its first boot is taken here: the TVs of
        # the test come onto the fixtures by SIGUSR1, once the page is open.
        out = pc("-t", "10", "--port", f"{work}/tv{i}.tty", "wait-start")
        check(out.returncode == 0, f"the simulated TV {i} started: {out.stdout}{out.stderr}")
        station.append(f"A{i + 1} {work}/tv{i}.tty")
    with open(os.path.join(work, "station.txt"), "w") as f:
        f.write("\n".join(station) + "\n")
    port = free_port()
    serve = subprocess.Popen([PC, "serve", seq, "--station", os.path.join(work, "station.txt"), "--db", db,
                              "--station-name", "line-1", "--http", f"127.0.0.1:{port}"],
                             stdout=open(os.path.join(work, "serve.log"), "w"), stderr=subprocess.STDOUT)
    try:
        url = f"http://127.0.0.1:{port}/"
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port)).close()
                break
            except OSError:
                time.sleep(0.05)
        driver.get(url)
        wait_for(driver, "four tiles waiting for a TV",
                 lambda d: len(tiles(d)) == 4 and all(t["s"] == "waiting"
                                                      for t in tiles(d).values()))
        driver.execute_script(OBSERVE)
        clock = EventClock(port)
        wait_for(driver, "the page follows the stream", lambda d: "live" in d.find_element(By.ID, "link").text)
        time.sleep(0.2)  # lets the reference client's stream open before the TVs come on
        for sim in sims:
            sim.send_signal(signal.SIGUSR1)
        wait_for(driver, "every tile has its verdict",
                 lambda d: sorted(t["s"] for t in tiles(d).values()) ==
                 ["fail", "pass", "pass", "pass"], 60)
        states = driver.execute_script("return window.__states")
        for name in ("A1", "A2", "A3", "A4"):
            seen = [s["s"] for s in states if s["f"] == name]
            check("running" in seen and seen.index("running") < len(seen) - 1,
                  f"{name} went through running to its verdict: {seen}")
            for state in ("running", "pass", "fail"):
                shown = [s["t"] for s in states if s["f"] == name and s["s"] == state]
                if shown and (name, state) in clock.arrived:
                    lag = shown[0] - clock.arrived[(name, state)]
                    check(lag < 1.0, f"{name} {state} shown {lag:.3f} s after its event")
                    print(f"{name} {state}: shown {lag * 1000:.0f} ms after the event reached a client")
        failed = tiles(driver)["A3"]
        check("FAIL" in failed["text"] and "factory 25 01 7F" in failed["text"], f"the failed tile: {failed['text']!r}")

        records = json.loads(pc("records", "--db", db, "show", "--last", "10", "--json").stdout)["records"]
        passed = sum(r["result"] == "passed" for r in records)
        failed_n = sum(r["result"] == "failed" for r in records)
        check((passed, failed_n) == (3, 1), f"the records: {passed} passed, {failed_n} failed")
        wait_for(driver, "the shift counts match the records",
                 lambda d: d.find_element(By.ID, "count-passed").text == str(passed) and
                 d.find_element(By.ID, "count-failed").text == str(failed_n))
        check(driver.find_element(By.ID, "count-yield").text == f"{100 * passed / len(records):.1f} %",
              "first-pass yield: " + driver.find_element(By.ID, "count-yield").text)
        bars = driver.find_elements(By.CSS_SELECTOR, "#chart g.hour")
        hours = {}
        for r in records:
            h = hours.setdefault(r["ended_at"][:13] + ":00:00Z", [0, 0])
            h[0 if r["result"] == "passed" else 1] += 1
        drawn = {b.get_attribute("data-hour"): [int(b.get_attribute("data-passed")),
                                               int(b.get_attribute("data-failed"))] for b in bars}
        check(drawn == hours, f"the chart {drawn} against the records {hours}")

        # The measurement's distribution: the three TVs that read the drive
        # value back (mean 140, s 2: Cpk (143 - 140) / 6 = 0.5) and its warning.
        shown = wait_for(driver, "the page shows red_drive's distribution", lambda d: d.execute_script("""
            const m = document.querySelector('#measurements .measurement[data-name="red_drive"]');
            if (!m || !m.querySelector('.stats').textContent.startsWith('3 values')) return null;
            return {counts: Array.from(m.querySelectorAll('rect.bin'), (r) => Number(r.dataset.count)),
                    limits: m.querySelectorAll('line.limit').length, cpk: Number(m.dataset.cpk),
                    warning: (m.querySelector('.warning') || {}).textContent || ''};"""))
        if shown:
            check(sum(shown["counts"]) == 3 and len(shown["counts"]) == 12 and shown["counts"][0] == 0 and
                  shown["counts"][-1] == 0, f"the histogram: {shown['counts']}")
            check(shown["limits"] == 2, "both limits drawn")
            check(abs(shown["cpk"] - 0.5) < 1e-9, f"Cpk {shown['cpk']}")
            check(shown["warning"] == "Cpk 0.50 is below 1.33", f"the warning: {shown['warning']!r}")

        mac_record = next(r for r in records if any(i["kind"] == "mac" for i in r["identities"]))
        mac = next(i["id"] for i in mac_record["identities"] if i["kind"] == "mac")
        driver.find_element(By.ID, "search-value").send_keys(mac)
        driver.find_element(By.CSS_SELECTOR, "#search button").click()
        found = wait_for(driver, f"the search finds {mac}",
                         lambda d: d.find_elements(By.CSS_SELECTOR, f"#search-result .record[data-id='{mac_record['id']}']"))
        if found:
            check(mac in found[0].text and mac_record["fixture"] in found[0].text, "the record shows whole")
        consumed = pc("inventory", "--db", db, "status").stdout
        cells = driver.execute_script("""return Array.from(document.querySelectorAll("#inventory tr[data-kind='mac'] td"),
            (td) => td.textContent);""")
        check(len(cells) == 6 and f"mac" in consumed, f"the inventory's MAC row: {cells}; status: {consumed}")
        print(f"inventory row mac: {cells}")
        driver.save_screenshot(SCREENSHOT)
        print(f"screenshot: {SCREENSHOT}")
    finally:
        stop_all(serve, sims)

    # The line's page from the database alone, and a row whose name is markup.
    with sqlite3.connect(db) as conn:
        tile = {"station": "line-2", "fixture": MARKUP, "state": "fail", "failedStep": MARKUP, "reason": MARKUP,
                "port": MARKUP}
        conn.execute("INSERT INTO board_tiles (station, fixture, tile, changed_at) VALUES (?, ?, ?, ?)",
                     ("line-2", MARKUP, json.dumps(tile), "2026-12-26T00:00:00Z"))
        # The failed TV's record names a step that is markup: the Pareto shows it as text.
        conn.execute("UPDATE record_steps SET command = ? WHERE outcome LIKE 'failed%'", (MARKUP,))
    with serve_web(PC, db, "--hours", "48") as line:
        driver.get(line)
        shown = wait_for(driver, "the line's page shows the station's four tiles and the row's",
                         lambda d: len(tiles(d)) == 5 and tiles(d))
        if shown:
            marked = shown.get(MARKUP)
            check(marked is not None and marked["name"] == MARKUP and MARKUP in marked["text"],
                  "the markup name shows as text")
            cause = wait_for(driver, "the line's Pareto names the markup step", lambda d: d.execute_script(
                "const c = document.querySelector('#pareto .cause'); return c && [c.dataset.step, c.querySelector('.what').textContent];"))
            check(cause == [MARKUP, MARKUP], f"the Pareto's step as text: {cause}")
            check(not driver.find_elements(By.CSS_SELECTOR, "#tiles img, #failures img, #pareto img"), "no img element")
            check(driver.find_element(By.ID, "count-passed").text == "3", "the line's counts from the database")
        try:
            WebDriverWait(driver, 1).until(lambda d: d.switch_to.alert)
            check(False, "an alert ran")
        except (TimeoutException, NoAlertPresentException):
            pass


def main():
    return run_in_browser(run, "browser test", ["serve.log"])


if __name__ == "__main__":
    sys.exit(main())
