"""What the browser tests share: Chromium through Selenium, free ports,
checks that are collected, waits on what the page shows, and the tiles as
the page draws them."""
import socket
import sys

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:  # python3-selenium is in install-deps.sh
    print(f"selenium is missing: {e}")
    sys.exit(1)

FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)
        print(f"FAIL: {what}", flush=True)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_browser(size="1600,1100"):
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                f"--window-size={size}"):
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


def wait_for(driver, what, predicate, seconds=20):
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
