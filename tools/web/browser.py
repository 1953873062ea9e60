"""Headless Chromium (Debian's chromium and chromedriver, through python3-selenium) for the browser
build, and the page's automation channel (?control=page): the same requests as the desktop's
--control, answered by the game inside the page."""
import json
import os
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PHONE = {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True}
PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0 Mobile Safari/537.36")


def chromium(size=(540, 960), phone=False, metrics=None):
    """A headless browser that reaches nothing but the addresses it is sent to (no background
    fetches, updates or sync). The sandbox is off only when running as root, where it cannot work."""
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    flags = ["--headless=new", "--disable-dev-shm-usage", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             "--disable-quic", "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
             f"--window-size={size[0]},{size[1]}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        o.add_argument(flag)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if phone or metrics:
        o.add_experimental_option("mobileEmulation", {"deviceMetrics": metrics or PHONE, "userAgent": PHONE_AGENT})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


class Page:
    """One game in a browser tab, driven through its automation channel."""

    def __init__(self, driver):
        self.d = driver
        self.console = []

    def open(self, url, seconds=60):
        start = time.monotonic()
        self.d.get(url)
        while time.monotonic() - start < seconds:
            if self.d.execute_script("return !document.getElementById('status')"):
                return time.monotonic() - start
            time.sleep(0.05)
        raise RuntimeError("the page's program did not start within %s s" % seconds)

    def ask(self, request):
        try:
            return self.d.execute_script(
                "return typeof korvishAutomation === 'function' && Module.calledRun ? "
                "korvishAutomation(arguments[0]) : {ok: false, error: 'not running yet'}", request)
        except Exception as e:  # the page may be between loads
            return {"ok": False, "error": str(e)}

    def state(self):
        s = self.ask({"op": "state"})
        return s if isinstance(s, dict) else {}

    def advance(self, seconds):
        # The page's frames run in real time, driven by the browser.
        time.sleep(seconds)

    def tap(self, path):
        r = self.ask({"op": "tap", "path": path})
        self.advance(0.4)
        return r.get("ok", False), r

    def logs(self):
        self.console += [e["message"] for e in self.d.get_log("browser")]
        return self.console


def until(player, done, seconds=20, step=0.1):
    end = time.monotonic() + seconds
    while True:
        s = player.state()
        if done(s) or time.monotonic() > end:
            return s
        player.advance(step)


def room_state(s):
    r = s.get("roomState")
    return r.get("state", "") if isinstance(r, dict) else ""
