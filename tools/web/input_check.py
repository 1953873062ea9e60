#!/usr/bin/python3
"""The browser build's input and window in headless Chromium's phone emulation (touch, 390x844):
a finger's swipe on the menu's marble strip (real touch events through the browser), the
browser's back as the game's back key, the window turned to landscape, and a reload that keeps
the player (its coins as the server holds them). Saves screenshots
into DIR to look at.
    tools/web/input_check.py DIR [--lang en] [--root .]
Exit status 0 when each went as it should; the reason otherwise."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import PHONE, Page, chromium, until  # noqa: E402
from online_match import Failed, check, server_coins, to_menu  # noqa: E402
from server import Server  # noqa: E402

GAME_W, GAME_H = 540, 960  # the game's own screen, letterboxed into the window


def to_page(d, x, y):
    """A point of the game's screen in the page's CSS pixels (the letterbox of the canvas)."""
    w, h = d.execute_script("return [innerWidth, innerHeight]")
    scale = min(w / GAME_W, h / GAME_H)
    return (w - GAME_W * scale) / 2 + x * scale, (h - GAME_H * scale) / 2 + y * scale


def swipe(d, start, end, seconds=0.3, steps=12):
    cdp = d.execute_cdp_cmd
    cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": start[0], "y": start[1]}]})
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i / steps
        y = start[1] + (end[1] - start[1]) * i / steps
        time.sleep(seconds / steps)
        cdp("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
    cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--lang", default="en")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    os.makedirs(a.dir, exist_ok=True)
    server = Server(os.path.join(root, "build/bin/korvish-server"), os.path.join(root, "build-web/www"))
    driver = chromium(phone=True)
    try:
        page = Page(driver)
        url = server.origin + "/korvish/play/?control=page&lang=" + a.lang
        page.open(url)
        to_menu(page, "page")
        driver.save_screenshot(os.path.join(a.dir, "menu-portrait.png"))

        # A swipe across the marble strip shows the next design.
        rect = page.ask({"op": "find", "path": "MarbleView"}).get("rect")
        check(rect, "no marble strip on the menu")
        y = rect["y"] + rect["h"] / 2
        before = page.state().get("shownAvatar")
        # Right to left shows the next design, or in Persian (right-to-left) the one before,
        # which the first of them does not have: then the other way.
        for start, end in ((400, 140), (140, 400)):
            swipe(driver, to_page(driver, start, y), to_page(driver, end, y))
            s = until(page, lambda s: s.get("shownAvatar") != before, 3)
            if s.get("shownAvatar") != before:
                break
        check(s.get("shownAvatar") != before, "the swipes did not move the strip (still %s; strip %s)" % (before, rect))
        print("swipe: the strip went from design %s to %s" % (before, s.get("shownAvatar")))
        driver.save_screenshot(os.path.join(a.dir, "menu-swiped.png"))

        # The browser's back is the game's back key: on the bare menu it asks before quitting,
        # and back again stays; the page is never left.
        driver.back()
        s = until(page, lambda s: s.get("currentStartWindow") == "Quit", 3)
        check(s.get("currentStartWindow") == "Quit", "back did not ask to quit: %s" % s.get("currentStartWindow"))
        driver.save_screenshot(os.path.join(a.dir, "menu-back.png"))
        driver.back()
        s = until(page, lambda s: s.get("currentStartWindow") == "Nothing", 3)
        check(s.get("currentStartWindow") == "Nothing", "back again did not stay: %s" % s.get("currentStartWindow"))
        check(driver.current_url == url, "the page was left: %s" % driver.current_url)
        print("back: asks to quit, back again stays, the page is kept")

        # Landscape: the window turned; the game's portrait screen letterboxed left and right.
        landscape = dict(PHONE, width=PHONE["height"], height=PHONE["width"])
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": landscape["width"], "height": landscape["height"], "deviceScaleFactor": 3, "mobile": True,
            "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
        time.sleep(1.5)
        w, h = driver.execute_script("return [innerWidth, innerHeight]")
        check(w > h, "the window did not turn: %sx%s" % (w, h))
        canvas = driver.execute_script("var c = document.getElementById('canvas'); return [c.clientWidth, c.clientHeight]")
        check(canvas == [w, h], "the canvas does not fill the window: %s in %sx%s" % (canvas, w, h))
        # A finger's tap through the browser at the button's place in the letterboxed screen.
        rect = page.ask({"op": "find", "path": "ShowOfflineMode"}).get("rect")
        check(rect, "no offline button")
        at = to_page(driver, rect["x"] + rect["w"] / 2, rect["y"] + rect["h"] / 2)
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": at[0], "y": at[1]}]})
        time.sleep(0.1)
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        s = until(page, lambda s: s.get("currentStartWindow") == "OfflineMode", 3)
        check(s.get("currentStartWindow") == "OfflineMode", "landscape: %s" % s.get("currentStartWindow"))
        driver.save_screenshot(os.path.join(a.dir, "landscape.png"))
        print("landscape: %sx%s, the canvas fills it, the menu answers" % (w, h))

        # A reload keeps the player: the data folder lives in the browser's storage.
        s = page.state()
        user, coins = s.get("userID"), s.get("currencyCount")
        time.sleep(1.5)  # the page stores its data folder every second
        page.open(url)
        s = until(page, lambda s: s.get("userID", -1) > 0 and s.get("startContentAlpha", 0) >= 1, 60)
        # The coins are the server's (a reload reads the profile again, with whatever the server
        # credited meanwhile, such as the daily reward).
        held = server_coins(server, user)
        s = until(page, lambda s: s.get("currencyCount") == held, 10)
        check(s.get("userID") == user and s.get("currencyCount") == held,
              "after a reload: user %s with %s coins; before user %s; the server holds %s" %
              (s.get("userID"), s.get("currencyCount"), user, held))
        print("reload: the same player (%s), its coins as the server holds them (%s; %s shown before)" %
              (user, held, coins))
        return 0
    except Failed as e:
        print("input check FAILED: %s" % e)
        for line in Page(driver).logs()[-20:]:
            print("  page:", line)
        return 1
    finally:
        driver.quit()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
