#!/usr/bin/python3
"""A match against the computer in the browser build, played to its end in headless Chromium,
with the page's frame times recorded: White (the page's player, through the automation channel)
takes the first empty place each turn and turns the top-left quarter; the computer answers until
there is a result. Prints the frame intervals (requestAnimationFrame, the page's own refresh:
a frame the game holds up shows as a long interval) while the computer thinks and over the
whole match.
    tools/web/computer_match.py [--difficulty 4] [--root .] [--shot FILE]
Exit status 0 when the match ended with a result and every computer turn was answered."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page, chromium, until  # noqa: E402
from server import Server  # noqa: E402

RECORD = """
window.korvishFrames = [];
(function tick(last) {
  requestAnimationFrame(function (now) {
    if (last !== undefined) window.korvishFrames.push(now - last);
    tick(now);
  });
})();
"""


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def describe(name, values):
    if not values:
        return "%s: no frames" % name
    return "%s: %d frames, median %.1f ms, p99 %.1f ms, longest %.1f ms" % (
        name, len(values), percentile(values, 50), percentile(values, 99), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--difficulty", default="4")
    ap.add_argument("--shot")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    server = Server(os.path.join(root, "build/bin/korvish-server"), os.path.join(root, "build-web/www"),
                    ["--rate-limit", "0"])
    driver = chromium()
    try:
        page = Page(driver)
        page.open(server.origin + "/korvish/play/?control=page&match=ai&difficulty=" + a.difficulty)
        s = until(page, lambda s: s.get("playerTurn") == "White" and s.get("turnState") == "Placing" and
                  s.get("isTouchAllowed"), 60)
        if s.get("mode") != "LocalAI":
            print("no match against the computer: %s" % s)
            return 1
        driver.execute_script(RECORD)
        thinking = []  # frame intervals while the computer had the turn
        turns = 0
        while "result" not in s and turns < 18:
            board = s["board"]
            hole = s["boardHoles"][board.index("0")]
            for target in (hole, "RotateCW_00"):
                ok, r = page.tap(target)
                if not ok:
                    print("tap %s: %s" % (target, r))
                    return 1
            page.advance(0.4)
            ok, r = page.tap("TurnDoneButton")
            if not ok:
                print("TurnDoneButton: %s" % r)
                return 1
            turns += 1
            start = driver.execute_script("return window.korvishFrames.length")
            s = until(page, lambda s: "result" in s or (s.get("playerTurn") == "White" and
                                                        s.get("turnState") == "Placing" and s.get("isTouchAllowed")),
                      90, 0.25)
            frames = driver.execute_script("return window.korvishFrames.slice(arguments[0])", start)
            thinking += frames
            print("turn %d: the computer answered; %s" % (turns, describe("frames meanwhile", frames)))
            if "result" not in s and s.get("playerTurn") != "White":
                print("the computer did not answer: %s" % {k: s.get(k) for k in ("playerTurn", "turnState", "board")})
                for line in page.logs()[-20:]:
                    print("  page:", line)
                return 1
        if a.shot:
            driver.save_screenshot(a.shot)
        allFrames = driver.execute_script("return window.korvishFrames")
        print("result: %s after %d turns; the computer played %s" % (s.get("result"), turns, s.get("lastOpponent")))
        print(describe("while the computer had the turn", thinking))
        print(describe("whole match", allFrames))
        errors = [l for l in page.logs() if "search opponent" in l or "no playable move" in l]
        for line in errors:
            print("  page:", line)
        return 0 if "result" in s and not errors else 1
    finally:
        driver.quit()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
