#!/usr/bin/python3
"""Opens the browser build in headless Chromium, waits for its canvas to draw, saves a screenshot
and prints the page's console and the load time.
    tools/web/screenshot.py URL OUT.png [--size 540x960] [--seconds 20] [--wait 1] [--tap]"""
import argparse
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By


def main():
    p = argparse.ArgumentParser()
    p.add_argument("url")
    p.add_argument("out")
    p.add_argument("--size", default="540x960")
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--wait", type=float, default=1.0, help="seconds between the program running and the shot")
    p.add_argument("--phone", action="store_true", help="the browser's mobile emulation (390x844, touch)")
    p.add_argument("--tap", action="store_true", help="click the middle of the canvas before the shot")
    a = p.parse_args()
    w, h = (int(x) for x in a.size.split("x"))
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    flags = ["--headless=new", "--disable-dev-shm-usage", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             "--disable-quic", f"--window-size={w},{h}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # the sandbox cannot run as root
    for flag in flags:
        o.add_argument(flag)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    if a.phone:
        o.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/120.0 Mobile Safari/537.36"})
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    try:
        start = time.monotonic()
        d.get(a.url)
        # The page removes its "Loading…" line once the program runs; then a few frames are drawn.
        deadline = start + a.seconds
        ran = False
        while time.monotonic() < deadline:
            if d.execute_script("return !document.getElementById('status')"):
                ran = True
                break
            time.sleep(0.05)
        ready = time.monotonic() - start
        time.sleep(a.wait)
        if a.tap:
            # Real input through the browser (press and release a few frames apart), as a player's.
            canvas = d.find_element(By.ID, "canvas")
            ActionChains(d).move_to_element(canvas).click_and_hold().pause(0.1).release().perform()
            time.sleep(0.5)
        d.save_screenshot(a.out)
        for entry in d.get_log("browser"):
            print(entry["level"], entry["message"])
        print(f"program running: {ran}; {ready:.2f} s from navigation")
        return 0 if ran else 1
    finally:
        d.quit()


if __name__ == "__main__":
    sys.exit(main())
