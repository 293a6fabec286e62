"""What the web tests share: checks that are collected, free ports,
simulated TVs and a station's end; for the browser tests Chromium through
Selenium, waits on what the page shows, and the tiles as the page draws
them."""
import contextlib
import os
import signal
import socket
import subprocess
import sys
import time

FAILS = []


def selenium():
    try:
        from selenium import webdriver
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.chrome.service import Service as ChromeService
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError as e:  # python3-selenium is in install-deps.sh
        print(f"selenium is missing: {e}")
        sys.exit(1)
    return webdriver, TimeoutException, ChromeService, WebDriverWait


def check(ok, what):
    if not ok:
        FAILS.append(what)
        print(f"FAIL: {what}", flush=True)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port):
    """Whether 127.0.0.1:`port` takes connections within 10 s."""
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port)).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


@contextlib.contextmanager
def serve_web(pc_program, db, *args):
    """serve-web on a free port over `db`: its page's URL once it serves; SIGTERM at the end."""
    port = free_port()
    web = subprocess.Popen([pc_program, "serve-web", "--db", db, "--http", f"127.0.0.1:{port}", *args],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        web.stdout.readline()  # "Line page: ..." once it serves
        yield f"http://127.0.0.1:{port}/"
    finally:
        web.send_signal(signal.SIGTERM)
        web.wait(10)


def start_tvs(sim_program, pc, work, count, extra=lambda i: []):
    """`count` simulated TVs whose first start block is taken (their TVs come
    onto the fixtures by SIGUSR1); the processes and their ports."""
    sims, ttys = [], []
    for i in range(count):
        tty = os.path.join(work, f"tv{i}.tty")
        sim = subprocess.Popen([sim_program, "--root", os.path.join(work, f"tv{i}"), "--link", tty, *extra(i)],
                               stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()  # "port: ..." once it is up
        sims.append(sim)
        ttys.append(tty)
        out = pc("-t", "10", "--port", tty, "wait-start")
        check(out.returncode == 0, f"the simulated TV {i} started: {out.stdout}{out.stderr}")
    return sims, ttys


def stop_all(serve, sims):
    """serve ended by SIGTERM (killed past 30 s), then the simulated TVs."""
    serve.send_signal(15)
    try:
        serve.wait(30)
    except subprocess.TimeoutExpired:
        serve.kill()
        serve.wait()
    for sim in sims:
        sim.send_signal(15)
    for sim in sims:
        sim.wait(10)


def start_browser(size="1600,1100"):
    webdriver, _, ChromeService, _ = selenium()
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                f"--window-size={size}"):
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


def wait_for(driver, what, predicate, seconds=20):
    _, TimeoutException, _, WebDriverWait = selenium()
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: predicate(d))
    except TimeoutException:
        check(False, what)
        return None


def tiles(driver):
    """The tiles as the page shows them now: fixture -> state, name, text and whether greyed out."""
    shown = driver.execute_script("""return Array.from(document.querySelectorAll('#tiles .tile'), (t) => ({
        f: t.dataset.fixture, station: t.dataset.station, s: t.dataset.shown,
        name: t.querySelector('.name').textContent, text: t.innerText,
        unvouched: t.classList.contains('unvouched')}));""")
    return {t["f"]: t for t in shown}


def page(driver):
    """The page's own word on itself: the link, the last update, the health banner, greyed out or not."""
    return driver.execute_script("""const h = document.getElementById('health');
        return {link: document.getElementById('link').textContent,
                up: document.getElementById('link').classList.contains('up'),
                updated: document.getElementById('updated').textContent,
                health: h.hidden ? '' : h.textContent,
                stale: document.body.classList.contains('stale')};""")


def run_in_browser(run, name, logs):
    """Runs run(work, driver) in a fresh folder and browser; the exit status
    (77: Chromium cannot start). On a failure the ends of `logs` (files in
    the folder) are printed."""
    import tempfile
    try:
        driver = start_browser()
    except Exception as e:  # noqa: BLE001 - any reason Chromium does not start is a skip
        print(f"skipped: Chromium cannot start here: {e}")
        return 77
    try:
        with tempfile.TemporaryDirectory(prefix="zz-browser-") as work:
            try:
                run(work, driver)
            except Exception as e:  # noqa: BLE001 - reported as a failure, with the logs
                check(False, f"the test broke off: {e!r}")
            for log in logs if FAILS else ():
                path = os.path.join(work, log)
                if os.path.exists(path):
                    print(f"--- {log}\n" + open(path).read()[-3000:])
    finally:
        driver.quit()
    print(f"{name}:", "ok" if not FAILS else f"{len(FAILS)} failed")
    return 1 if FAILS else 0
