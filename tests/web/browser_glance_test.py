"""The page at a glance, in a real browser (headless Chromium through Selenium).

serve runs fixtures named f10, f2, f1 and f3 (f3's port does not exist):
the page shows them as f1, f2, f3, f10, with a clock; a fixture that failed
or is offline is an alarm until its next TV starts; a TV that finishes
redraws its own tile only. The failure Pareto counts what the TV records
hold, on the station's page and on serve-web's line page. The export gives
the records as CSV; the kiosk view has no controls and larger tiles; dark
mode follows the browser; a phone's 390 px take the page without scrolling
sideways.

    browser_glance_test.py SIMULATOR CLIENT SCREENSHOT_DIR

Exit 77 (skipped) only when Chromium cannot start on this machine.
"""
import json
import os
import signal
import subprocess
import sys

from browser_support import check, free_port, run_in_browser, serve_web, stop_all, tiles, wait_for, wait_port

SIM, PC, SHOTS = sys.argv[1:4]
SEQUENCE = ("factory 03 00 00 => M mode enable\nset-mac @inventory\n"
            "factory 25 01 7F => RDRV : 7F\nfactory 24 01 00 => RDRV : {red_drive:hex in 70..8F}\n")

# Each tile's (shown, alarm) as the page draws them, and the tile nodes added, by fixture.
OBSERVE = """
window.__states = [];
window.__added = {};
const note = () => document.querySelectorAll('#tiles .tile').forEach((t) => {
  const last = window.__states.filter((s) => s.f === t.dataset.fixture).pop();
  if (!last || last.s !== t.dataset.shown || last.a !== t.dataset.alarm)
    window.__states.push({f: t.dataset.fixture, s: t.dataset.shown, a: t.dataset.alarm});
});
new MutationObserver((changes) => {
  changes.forEach((c) => c.addedNodes.forEach((n) => {
    if (n.dataset) window.__added[n.dataset.fixture] = (window.__added[n.dataset.fixture] || 0) + 1;
  }));
  note();
}).observe(document.getElementById('tiles'), {childList: true});
note();
document.querySelectorAll('#tiles .tile').forEach((t) => { t.__first = true; });
"""

PARETO = """return Array.from(document.querySelectorAll('#pareto .cause'),
    (c) => [c.dataset.step, c.dataset.measurement, Number(c.dataset.count)]);"""


def expected_pareto(records):
    """The failures of the records as the Pareto must count them, highest first."""
    counts = {}
    for r in records:
        if r["result"] != "failed":
            continue
        failed = next((s for s in r["steps"] if s["outcome"].startswith("failed")), None)
        step = failed["command"] if failed else ""
        outside = [m["name"] for m in r.get("measurements", [])
                   if failed and m["line"] == failed["line"] and not m["in_limits"]]
        for name in outside or [""]:
            counts[(step, name)] = counts.get((step, name), 0) + 1
    return [[s, m, n] for (s, m), n in sorted(counts.items(), key=lambda e: (-e[1], e[0]))]


def style(driver, selector, prop):
    return driver.execute_script(
        "const n = document.querySelector(arguments[0]); return n ? getComputedStyle(n)[arguments[1]] : null;",
        selector, prop)


def brightness(css):
    parts = [float(x) for x in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
    return sum(parts) / 3


def run(work, driver):
    pc = lambda *args: subprocess.run([PC, *args], capture_output=True, text=True, timeout=60)
    db = os.path.join(work, "line.db")
    out = pc("inventory", "--db", db, "add-macs", "00:1A:2B:00:10:00", "100")
    check(out.returncode == 0, f"add-macs: {out.stderr}")
    seq = os.path.join(work, "line.seq")
    with open(seq, "w") as f:
        f.write(SEQUENCE)
    # f10 fails white balance, f2 reads a drive value above its limit, f1 passes.
    setups = {"f10": ["--fail", "E2"], "f2": ["--value", "GetRDRVData=149"], "f1": ["--value", "GetRDRVData=128"]}
    sims, station = {}, []
    for name, extra in setups.items():
        tty = os.path.join(work, f"{name}.tty")
        sim = subprocess.Popen([SIM, "--root", os.path.join(work, name), "--link", tty, *extra],
                               stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()  # "port: ..." once it is up
        sims[name] = sim
        out = pc("-t", "10", "--port", tty, "wait-start")
        check(out.returncode == 0, f"the simulated TV {name} started: {out.stdout}{out.stderr}")
        station.append(f"{name} {tty}")
    station.insert(2, f"f3 {work}/no-such.tty")
    with open(os.path.join(work, "station.txt"), "w") as f:
        f.write("\n".join(station) + "\n")
    port = free_port()
    serve = subprocess.Popen([PC, "serve", seq, "--station", os.path.join(work, "station.txt"), "--db", db,
                              "--station-name", "line-1", "--http", f"127.0.0.1:{port}"],
                             stdout=open(os.path.join(work, "serve.log"), "w"), stderr=subprocess.STDOUT)
    url = f"http://127.0.0.1:{port}/"
    try:
        check(wait_port(port), "serve's page takes connections")
        driver.get(url)
        shown = wait_for(driver, "four tiles, f3 offline",
                         lambda d: len(tiles(d)) == 4 and tiles(d)["f3"]["s"] == "offline" and
                         all(t["s"] == "waiting" for f, t in tiles(d).items() if f != "f3") and tiles(d))
        order = driver.execute_script("return Array.from(document.querySelectorAll('#tiles .tile'), (t) => t.dataset.fixture)")
        check(order == ["f1", "f2", "f3", "f10"], f"fixtures in natural order: {order}")
        alarms = driver.execute_script("return Object.fromEntries(Array.from(document.querySelectorAll('#tiles .tile'), (t) => [t.dataset.fixture, t.dataset.alarm]))")
        check(alarms == {"f1": "0", "f2": "0", "f3": "1", "f10": "0"}, f"only the offline fixture is an alarm: {alarms}")
        check("f3" in driver.execute_script("return document.getElementById('alarms').textContent"), "the header names f3")
        # The clock shows the browser's local time and goes on.
        first = driver.execute_script("return document.getElementById('clock').textContent")
        check(first != "", "a clock in the header")
        wait_for(driver, "the clock goes on",
                 lambda d: d.execute_script("return document.getElementById('clock').textContent") != first, 5)
        wait_for(driver, "the page follows the stream", lambda d: d.execute_script("return document.getElementById('link').textContent") == "live")

        driver.execute_script(OBSERVE)
        sims["f1"].send_signal(signal.SIGUSR1)
        wait_for(driver, "f1 passed", lambda d: tiles(d)["f1"]["s"] == "pass", 60)
        kept = driver.execute_script("""return Object.fromEntries(Array.from(document.querySelectorAll('#tiles .tile'),
            (t) => [t.dataset.fixture, t.__first === true]))""")
        check(kept == {"f1": False, "f2": True, "f3": True, "f10": True},
              f"a TV on f1 redraws f1's tile only: {kept}")
        added = driver.execute_script("return window.__added")
        check(set(added) == {"f1"}, f"tile nodes added: {added}")

        sims["f2"].send_signal(signal.SIGUSR1)
        sims["f10"].send_signal(signal.SIGUSR1)
        wait_for(driver, "f2 and f10 failed",
                 lambda d: tiles(d)["f2"]["s"] == "fail" and tiles(d)["f10"]["s"] == "fail", 60)
        wait_for(driver, "the failed and the offline fixtures are alarms, the passed one not", lambda d: d.execute_script(
            "return Array.from(document.querySelectorAll('#tiles .tile.alarm'), (t) => t.dataset.fixture).join()") == "f2,f3,f10")
        banner = driver.execute_script("return document.getElementById('alarms').textContent")
        check(banner.startswith("3 need a person") and all(f in banner for f in ("f2", "f3", "f10")), f"the banner: {banner!r}")
        # The alarm stays while f2 waits, and ends when its next TV starts.
        sims["f2"].send_signal(signal.SIGUSR1)
        wait_for(driver, "f2's next TV failed again", lambda d: d.execute_script(
            "return window.__states.filter((s) => s.f === 'f2').length") >= 5, 60)
        f2 = driver.execute_script("return window.__states.filter((s) => s.f === 'f2').map((s) => s.s + s.a)")
        check(f2 == ["waiting0", "running0", "fail1", "running0", "fail1"], f"f2's tile: {f2}")

        records = json.loads(pc("records", "--db", db, "show", "--last", "10", "--json").stdout)["records"]
        want = expected_pareto(records)
        check(want == [["factory 24 01 00", "red_drive", 2], ["factory 25 01 7F", "", 1]],
              f"the records' failures: {want}")
        got = wait_for(driver, "the station's Pareto matches the records",
                       lambda d: d.execute_script(PARETO) == want and d.execute_script(PARETO))
        print(f"station Pareto: {got}")
        total = driver.execute_script("return document.getElementById('pareto-total').textContent")
        check(total == "3 failed TVs", f"the Pareto's total: {total!r}")
        # A value outside its limits is the TV's failure, not the station's.
        counts = driver.execute_script("return ['count-passed', 'count-failed', 'count-station'].map((i) => document.getElementById(i).textContent)")
        check(counts == ["1", "3", "0"], f"passed, failed, station failures: {counts}")

        # The export: the link takes N as typed; the CSV has a row a record.
        driver.execute_script("const i = document.getElementById('export-last'); i.value = '3'; i.dispatchEvent(new Event('input'));")
        href = driver.execute_script("return document.getElementById('export-csv').getAttribute('href')")
        check(href == "/api/records.csv?last=3", f"the export link: {href}")
        csv = driver.execute_async_script("""const done = arguments[0];
            fetch(document.getElementById('export-csv').href).then((r) => r.text()).then(done, (e) => done(String(e)));""")
        lines = [l for l in csv.split("\r\n") if l]
        check(len(lines) == 4 and lines[0].startswith("id,previous,station,fixture"), f"the CSV: {csv[:300]!r}")

        normal_verdict = float(style(driver, "#tiles .tile .verdict", "fontSize")[:-2])
        driver.save_screenshot(os.path.join(SHOTS, "station-page-glance.png"))

        # Dark mode as the browser prefers it, and back.
        light = brightness(style(driver, "body", "backgroundColor"))
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        dark = brightness(style(driver, "body", "backgroundColor"))
        panel = brightness(style(driver, ".panel", "backgroundColor"))
        ink = brightness(style(driver, "body", "color"))
        check(light > 200 and dark < 40 and panel < 60 and ink > 200, f"dark mode: background {light} -> {dark}, panel {panel}, text {ink}")
        driver.save_screenshot(os.path.join(SHOTS, "station-page-dark.png"))
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "light"}]})

        # The kiosk: no controls, larger tiles, the same board.
        driver.get(url + "?kiosk=1")
        wait_for(driver, "the kiosk shows the tiles", lambda d: len(tiles(d)) == 4)
        check(style(driver, "#search", "display") is not None and
              driver.execute_script("return document.getElementById('search').offsetParent === null") and
              driver.execute_script("return document.getElementById('export-csv').offsetParent === null"),
              "the kiosk shows no search and no export")
        kiosk_verdict = float(style(driver, "#tiles .tile .verdict", "fontSize")[:-2])
        check(kiosk_verdict > normal_verdict * 1.3, f"kiosk verdicts {kiosk_verdict}px against {normal_verdict}px")
        wait_for(driver, "the kiosk's Pareto", lambda d: d.execute_script(PARETO) == want)

        # A phone's width: one column of tiles, nothing wider than the screen.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        driver.get(url)
        wait_for(driver, "the phone shows the tiles", lambda d: len(tiles(d)) == 4)
        wait_for(driver, "the phone's Pareto", lambda d: d.execute_script(PARETO) == want)
        fit = driver.execute_script("""return {width: document.documentElement.scrollWidth, view: window.innerWidth,
            lefts: Array.from(document.querySelectorAll('#tiles .tile'), (t) => t.getBoundingClientRect().left),
            widest: Math.max(...Array.from(document.querySelectorAll('body *'), (n) => n.getBoundingClientRect().right))};""")
        check(fit["view"] == 390 and fit["width"] <= 390 and fit["widest"] <= 390.5, f"the page fits 390 px: {fit}")
        check(len(set(round(x) for x in fit["lefts"])) == 1, f"one column of tiles: {fit['lefts']}")
        driver.save_screenshot(os.path.join(SHOTS, "station-page-phone.png"))
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    finally:
        stop_all(serve, list(sims.values()))

    # The line's page counts the same failures from the TV records.
    with serve_web(PC, db, "--hours", "48") as line:
        driver.get(line)
        wait_for(driver, "the line page's Pareto matches the records", lambda d: d.execute_script(PARETO) == want)
        order = driver.execute_script("return Array.from(document.querySelectorAll('#tiles .tile'), (t) => t.dataset.fixture)")
        check(order == ["f1", "f2", "f3", "f10"], f"the line page's fixtures in natural order: {order}")


def main():
    return run_in_browser(run, "glance browser test", ["serve.log"])


if __name__ == "__main__":
    sys.exit(main())
