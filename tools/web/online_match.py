#!/usr/bin/python3
"""An online match between the browser build in headless Chromium and the desktop game (headless,
virtual clock), through one korvish-server on loopback: both through the first run to the menu
and the lobby, both search in the same city, and the page (White, it searches first) wins with
the top row; the boards must be equal after every turn, and the coins right on both devices and
on the server. The page reaches the rooms and the push channel with upgrade tickets.
    tools/web/online_match.py [--root .] [--shot DIR]
Exit status 0 when the match went as it should; the reason otherwise."""
import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page, chromium, room_state, until  # noqa: E402
from native import NativeGame  # noqa: E402
from server import Server  # noqa: E402


class Failed(Exception):
    pass


def check(ok, why):
    if not ok:
        raise Failed(why)


def to_menu(p, name):
    until(p, lambda s: s.get("startContentAlpha", 0) >= 1 and not s.get("isInputBlocked", True) and
          s.get("currentStartWindow") == "BackNotAllowed", 60)
    for n in ("Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone", "HideAlias"):
        ok, r = p.tap(n)
        check(ok, "%s: %s %s" % (name, n, r))
    s = until(p, lambda s: room_state(s) == "Lobby" and s.get("currentStartWindow") == "Nothing", 30)
    check(room_state(s) == "Lobby", "%s never reached the lobby: %s" % (name, s.get("roomState")))
    s = until(p, lambda s: s.get("isPushReady", False), 20)
    check(s.get("isPushReady"), "%s: the push channel is not ready" % name)


def both(a, b, done, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sa, sb = a.state(), b.state()
        if done(sa, sb):
            return sa, sb
        b.advance(0.1)  # the desktop game's virtual clock; the page runs meanwhile in real time
        a.advance(0.05)
    sa, sb = a.state(), b.state()
    check(done(sa, sb), "timed out:\n%s\n%s" % (sa, sb))
    return sa, sb


def turn(mover, other, row, column, rotate, name):
    s = mover.state()
    hole = s["boardHoles"][row * 6 + column]
    for target in (hole, rotate):
        ok, r = mover.tap(target)
        check(ok, "%s: %s %s" % (name, target, r))
    mover.advance(0.4)
    ok, r = mover.tap("TurnDoneButton")
    check(ok, "%s: TurnDoneButton %s" % (name, r))
    before = s.get("playerTurn")
    a, b = (mover, other)
    both(a, b, lambda x, y: x.get("board") == y.get("board") and (
        "result" in x or (x.get("playerTurn") != before and y.get("playerTurn") != before)), 20)


def ledger(server, user, kind):
    out = []
    for line in server.admin("ledger", str(user)).splitlines():
        cols = line.split("\t")
        if len(cols) >= 4 and cols[2] == kind:
            out.append(int(cols[3]))
    return out


def server_coins(server, user):
    for line in server.admin("user", str(user)).splitlines():
        if line.startswith("Coins "):
            return int(line.split()[1])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap.add_argument("--shot", help="folder for screenshots of the page")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    server = Server(os.path.join(root, "build/bin/korvish-server"), os.path.join(root, "build-web/www"),
                    ["--rate-limit", "0"])
    game = driver = None
    try:
        driver = chromium()
        page = Page(driver)
        loaded = page.open(server.origin + "/korvish/play/?control=page")
        print("page: program running %.2f s after navigation" % loaded)
        game = NativeGame(os.path.join(root, "build/bin/korvish"), server.origin,
                          tempfile.mkdtemp(prefix="korvish-native-"))
        to_menu(page, "page")
        to_menu(game, "desktop")
        for p, name in ((page, "page"), (game, "desktop")):
            for n in ("ShowSelectCity", "JoinRoom"):
                ok, r = p.tap(n)
                check(ok, "%s: %s %s" % (name, n, r))
        sa, sb = both(page, game, lambda x, y: x.get("playerTurn") == "White" and y.get("playerTurn") == "White" and
                      x.get("scenes") == ["GameScene"] and y.get("scenes") == ["GameScene"] and
                      (x.get("isTouchAllowed") or y.get("isTouchAllowed")), 60)
        white, black, wname, bname = (page, game, "page", "desktop") if sa["thisTurnColor"] == "White" else \
            (game, page, "desktop", "page")
        sw, sk = white.state(), black.state()
        check(sw["otherPlayerUserID"] == sk["userID"] and sk["otherPlayerUserID"] == sw["userID"],
              "the two do not see each other")
        check(sw["thisTurnMatchId"] == sk["thisTurnMatchId"] > 0, "not the same match")
        print("match %d: White is the %s (user %d), Black the %s (user %d)" %
              (sw["thisTurnMatchId"], wname, sw["userID"], bname, sk["userID"]))
        wCoins, bCoins = sw["currencyCount"], sk["currencyCount"]
        blacks = [(3, 3), (3, 4), (3, 5), (4, 3)]
        for i in range(5):
            turn(white, black, 0, i, "RotateCW_10", wname)
            if i == 4:
                break
            turn(black, white, blacks[i][0], blacks[i][1], "RotateACW_11", bname)
            print("turn %d: boards equal" % (i + 1))
        sw, sk = both(white, black, lambda x, y: "result" in x and "result" in y, 20)
        check(sw["result"]["color"] == "White" and sk["result"]["color"] == "White", "White did not win")
        check(sw["board"] == sk["board"], "the boards differ at the end")
        if a.shot:
            driver.save_screenshot(os.path.join(a.shot, "online-end.png"))
        sw, sk = both(white, black, lambda x, y: x.get("currencyCount", 0) > wCoins, 20)
        white.advance(2)
        black.advance(2)
        sw, sk = white.state(), black.state()
        check(sk["currencyCount"] == bCoins, "the loser's coins moved: %s -> %s" % (bCoins, sk["currencyCount"]))
        check(sw["currencyCount"] == wCoins + 36, "the winner has %s, not %s" % (sw["currencyCount"], wCoins + 36))
        for user, shown in ((sw["userID"], sw["currencyCount"]), (sk["userID"], sk["currencyCount"])):
            check(ledger(server, user, "entry_fee") == [-20], "fee of %d: %s" % (user, ledger(server, user, "entry_fee")))
            held = server_coins(server, user) - sum(ledger(server, user, "daily_reward"))
            check(held == shown, "user %d: the server holds %s, the device shows %s" % (user, held, shown))
        check(ledger(server, sw["userID"], "prize") == [36], "the prize is not once to the winner")
        check("balanced" in server.admin("audit"), "the ledger audit is not balanced")
        print("coins: winner %d (+36 after the 20 fee), loser %d; the server agrees" %
              (sw["currencyCount"], sk["currencyCount"]))
        tickets = [l for l in page.logs() if "upgrade" in l.lower() or "authentication failed" in l.lower()]
        check(not tickets, "the page's console: %s" % tickets)
        leaked = [l for l in server.log if "korvish-ticket" in l]
        check(not leaked, "a ticket reached the server's log")
        print("online match: ok")
        return 0
    except Failed as e:
        print("online match FAILED: %s" % e)
        if driver:
            for l in Page(driver).logs()[-40:]:
                print("  page:", l)
        if game:
            print("".join(game.log[-40:]))
        return 1
    finally:
        if game:
            game.close()
        if driver:
            driver.quit()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
