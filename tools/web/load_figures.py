#!/usr/bin/python3
"""Load figures of the browser build in headless Chromium on loopback: time from navigation to the
menu and bytes transferred (compressed, as sent) by then, cold (a fresh browser profile) and warm
(the same browser again: its cache revalidated, 304s); the bytes once the deferred files have
arrived; the page's frame intervals on the menu; the tab's CPU while the menu is idle.
    tools/web/load_figures.py [--root .] [--idle 10]"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page, chromium, until  # noqa: E402
from computer_match import RECORD, describe  # noqa: E402
from server import Server  # noqa: E402

BYTES = """
var all = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
return all.reduce(function (n, e) { return n + (e.transferSize || 0); }, 0);
"""
# What the first screen needs: every file but the deferred ones (fetched meanwhile, after the start).
FIRST = """
var all = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'));
return all.filter(function (e) { return e.name.indexOf('/korvish/play/res/') < 0; })
          .map(function (e) { return [e.name.replace(/^.*\\/korvish\\//, ''), e.transferSize || 0]; });
"""
DEFERRED_DONE = """
try {
  var last = arguments[0];
  return FS.analyzePath('/' + last).exists;
} catch (e) { return false; }
"""


def to_menu(page, start):
    s = until(page, lambda s: s.get("startContentAlpha", 0) >= 1 and s.get("userID", -1) > 0, 60, 0.02)
    return time.monotonic() - start, s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--idle", type=float, default=10)
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    www = os.path.join(root, "build-web/www")
    deferred = []
    if os.path.exists(os.path.join(www, "deferred.json")):
        import json
        deferred = json.load(open(os.path.join(www, "deferred.json")))
    server = Server(os.path.join(root, "build/bin/korvish-server"), www)
    driver = chromium()
    try:
        page = Page(driver)
        url = server.origin + "/korvish/play/?control=page"
        for name in ("cold", "warm"):
            start = time.monotonic()
            driver.get(url)
            seconds, _ = to_menu(page, start)
            first = driver.execute_script(FIRST)
            print("%s: menu %.2f s after navigation; its files %.2f MB transferred (%s)" % (
                name, seconds, sum(n for _, n in first) / 1e6,
                ", ".join("%s %.0f kB" % (f, n / 1e3) for f, n in first if n > 50000)))
            if deferred:
                end = time.monotonic() + 60
                while not driver.execute_script(DEFERRED_DONE, deferred[-1]) and time.monotonic() < end:
                    time.sleep(0.1)
                time.sleep(0.5)
                print("%s: deferred files in after %.2f s; %.2f MB transferred in all" %
                      (name, time.monotonic() - start, driver.execute_script(BYTES) / 1e6))
            if name == "cold":
                driver.execute_script(RECORD)
                driver.execute_cdp_cmd("Performance.enable", {})
                before = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
                time.sleep(a.idle)
                after = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
                busy = after["TaskDuration"] - before["TaskDuration"]
                wall = after["Timestamp"] - before["Timestamp"]
                print("menu, idle %.0f s: the page's main thread busy %.1f%% of the time" % (wall, 100 * busy / wall))
                print(describe("menu frames", driver.execute_script("return window.korvishFrames")))
        return 0
    finally:
        driver.quit()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
