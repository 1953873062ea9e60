#!/usr/bin/env python3
"""The operator console in headless chromium: log in, find a player and credit them, open a match and step its
replay to the last move (the board drawn equals the rules library's final position), change a
city's fee and see it in `admin city list`, and a screenshot of each page.

  browser_test.py --server build/bin/korvish-server --shots DIR

One browser session in Persian (right to left); the server listens on 127.0.0.1 only.
"""
import argparse
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.common.exceptions import (ElementClickInterceptedException, ElementNotInteractableException,
                                        NoSuchElementException, StaleElementReferenceException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

# White wins with five in a row on the 13th move (row, column, quadrant, c = -90 / a = +90).
MOVES = "0010a-5310a-1501a-4401a-4200a-1200c-2310a-1411c-0101c-0200c-0111a-2500c-0500a"


def admin(server, data, *args):
    out = subprocess.run([server, "--data-dir", data, "admin", *args], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise SystemExit("admin %s failed: %s%s" % (args, out.stdout, out.stderr))
    return out.stdout


def add_fixture(db):
    """Two players, their finished match in city 2 and the referee's record of its moves."""
    moves = []
    for i, tok in enumerate(MOVES.split("-")):
        moves.append({"UserId": 0, "Row": int(tok[0]), "Column": int(tok[1]), "Quadrant": tok[2:4],
                      "Angle": -90 if tok[4] == "c" else 90, "At": 1767000100000 + 5000 * i})
    c = sqlite3.connect(db, timeout=10)
    cur = c.cursor()
    ids = []
    for alias, device in (("Parvin", "aa11"), ("Kaveh", "bb22")):
        cur.execute("INSERT INTO users(device_hash, alias, coins, created) VALUES (?, ?, 300, 1767000000)", (device, alias))
        ids.append(cur.lastrowid)
        cur.execute("INSERT INTO ledger(user_id, amount, reason, at) VALUES (?, 300, 'welcome', 1767000000)", (cur.lastrowid,))
    cur.execute("INSERT INTO matches(city_id, user1, user2, started, finished, winner, finished_at) "
                "VALUES ('2', ?, ?, 1767000100, 1, ?, 1767000200)", (ids[0], ids[1], ids[0]))
    match = cur.lastrowid
    for i, m in enumerate(moves):
        m["UserId"] = ids[i % 2]
    record = {"MatchId": match, "Room": "r1", "CityId": "2", "White": ids[0], "Black": ids[1],
              "StartedAt": 1767000100000, "Moves": moves, "Result": "FiveInARow", "Winner": ids[0],
              "EndedAt": 1767000200000}
    cur.execute("INSERT INTO match_records(match_id, record, saved) VALUES (?, ?, 1767000200)", (match, json.dumps(record)))
    c.commit()
    c.close()
    return ids, match, len(moves)


def drawn_board(driver):
    """The position as the SVG draws it: 36 digits from the circles' classes."""
    cells = {}
    for circle in driver.find_elements(By.CSS_SELECTOR, "#board circle"):
        cls = circle.get_attribute("class")
        cells[circle.get_attribute("data-cell")] = "1" if "white" in cls else "2" if "black" in cls else "0"
    return "".join(cells.get("%d%d" % (r, c), "?") for r in range(6) for c in range(6))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--shots", required=True)
    a = ap.parse_args()
    os.makedirs(a.shots, exist_ok=True)
    data = tempfile.mkdtemp(prefix="korvish-console-")
    profile = tempfile.mkdtemp(prefix="korvish-chromium-")
    server = driver = None
    try:
        out = admin(a.server, data, "operator", "add", "mina")  # also makes the database
        password = re.search(r"password ([A-Za-z0-9]{20})", out).group(1)
        ids, match, count = add_fixture(os.path.join(data, "korvish.db"))

        server = subprocess.Popen([a.server, "--listen", "127.0.0.1:0", "--data-dir", data, "--threads", "2"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = server.stdout.readline()
        port = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not port:
            raise SystemExit("server did not start: " + line)
        base = "http://127.0.0.1:%s/korvish/console/" % port.group(1)
        # The server's log is read on (and dropped) so that a full pipe never stalls it.
        threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()

        opts = webdriver.ChromeOptions()
        opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--window-size=1200,900",
                    "--user-data-dir=" + profile, "--lang=fa"):
            opts.add_argument(arg)
        if os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        opts.add_experimental_option("prefs", {"intl.accept_languages": "fa"})
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=opts)
        # The console re-renders a page by replacing its elements (after a save, on navigation): every
        # wait finds its element afresh on each try and takes a reference gone stale, or an element
        # not there yet, as "not yet". A minute is for a loaded machine; an idle one takes well under
        # a second per step.
        wait = WebDriverWait(driver, 60, poll_frequency=0.1, ignored_exceptions=(
            NoSuchElementException, StaleElementReferenceException, ElementNotInteractableException,
            ElementClickInterceptedException))

        def text(by, selector):
            """The element's text as it is now, read again should the page replace it meanwhile."""
            return wait.until(lambda d: (d.find_element(by, selector).text,))[0]

        def attribute(by, selector, name):
            return wait.until(lambda d: (d.find_element(by, selector).get_attribute(name),))[0]

        def click(by, selector):
            wait.until(lambda d: d.find_element(by, selector).click() or True)

        def type_into(by, selector, keys, clear=False):
            def once(d):
                field = d.find_element(by, selector)
                if clear:
                    field.clear()
                field.send_keys(keys)
                return True
            wait.until(once)

        def shows(by, selector, value):
            """Waits until the element's text is `value`; fails with what it showed last."""
            try:
                wait.until(lambda d: d.find_element(by, selector).text == value)
            except Exception:
                raise AssertionError("%s shows %r, not %r" % (selector, text(by, selector), value))

        def shot(name):
            driver.save_screenshot(os.path.join(a.shots, name + ".png"))

        driver.get(base)
        wait.until(EC.visibility_of_element_located((By.ID, "login-name")))
        assert driver.execute_script("return document.documentElement.dir") == "rtl", "Persian reads right to left"
        assert text(By.ID, "login-error") == "", "a first visit shows no error"
        shot("login")
        # A wrong password is refused with a message; the right one opens the console.
        type_into(By.ID, "login-name", "mina")
        type_into(By.ID, "login-password", "not-the-password")
        click(By.ID, "login-submit")
        wait.until(lambda d: d.find_element(By.ID, "login-error").text.strip() != "")
        type_into(By.ID, "login-password", password, clear=True)
        click(By.ID, "login-submit")
        wait.until(EC.visibility_of_element_located((By.ID, "player-q")))
        assert driver.execute_script("return document.cookie") == "", "the session cookie is HttpOnly"

        # Players: find Kaveh by part of the alias, open the player.
        type_into(By.ID, "player-q", "ave")
        click(By.ID, "player-search")
        wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, "#player-results .player-link")))
        found = attribute(By.CSS_SELECTOR, "#player-results .player-link", "data-id")
        assert found == str(ids[1]), found
        click(By.CSS_SELECTOR, "#player-results .player-link")
        wait.until(EC.visibility_of_element_located((By.ID, "ledger")))
        shows(By.ID, "player-coins", "300")
        # A credit needs a reason: refused in the page, the coins stay; with one it goes through the ledger.
        type_into(By.ID, "credit-amount", "25")
        click(By.ID, "credit-apply")
        wait.until(lambda d: "error" in d.find_element(By.ID, "status").get_attribute("class"))
        assert text(By.ID, "player-coins") == "300"
        type_into(By.ID, "credit-reason", "refund")
        click(By.ID, "credit-apply")
        shows(By.ID, "player-coins", "325")
        assert "operator: refund" in text(By.ID, "ledger")
        shot("player")

        # Matches: the list, then the match with its replay stepped to the last move.
        click(By.CSS_SELECTOR, "nav [data-page=matches]")
        wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, "#match-list .match-link")))
        shot("matches")
        click(By.CSS_SELECTOR, "#match-list .match-link[data-id='%d']" % match)
        wait.until(EC.visibility_of_element_located((By.ID, "board")))
        # The board is drawn anew for every step: read it whole between two draws.
        wait.until(lambda d: drawn_board(d) == "0" * 36)
        for step in range(1, count + 1):
            click(By.ID, "replay-next")
            wait.until(lambda d: d.find_element(By.ID, "replay-step").text.startswith("%d /" % step))
            # The step is over once the turned position is drawn (no quadrant mid-turn).
            wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "#board g[transform]"))
            if step == 7:
                shot("replay-midway")
        final = attribute(By.ID, "page", "data-rules-final")
        assert re.fullmatch(r"[012]{36}", final or ""), final
        board = wait.until(lambda d: (drawn_board(d),))[0]
        assert board == final, (board, final)
        assert attribute(By.ID, "board", "data-board") == final
        shot("replay-final")

        # Cities: change city 2's fee; the save re-renders the page from the server, which then shows
        # the new fee, and `admin city list` shows it too.
        click(By.CSS_SELECTOR, "nav [data-page=settings]")
        wait.until(EC.visibility_of_element_located((By.CSS_SELECTOR, "[data-city-fee='2']")))
        type_into(By.CSS_SELECTOR, "[data-city-fee='2']", "123", clear=True)
        click(By.CSS_SELECTOR, "[data-city-save='2']")
        wait.until(lambda d: d.find_element(By.ID, "status").text != ""
                   and d.find_element(By.CSS_SELECTOR, "[data-city-fee='2']").get_attribute("value") == "123")
        cities = admin(a.server, data, "city", "list")
        assert re.search(r"^2\t.*\tfee 123\t", cities, re.M), cities
        shot("settings")

        for page, ready in (("economy", "eco-audit"), ("live", "live-openRooms"), ("audit", "audit")):
            click(By.CSS_SELECTOR, "nav [data-page=%s]" % page)
            wait.until(EC.visibility_of_element_located((By.ID, ready)))
            shot(page)
        audit = text(By.ID, "audit")
        assert re.search(r"city 2 .*fee 123", audit), audit
        assert "refund" in audit
        print("console browser test: passed; screenshots in", a.shots)
        return 0
    finally:
        if driver:
            driver.quit()
        if server:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(data, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
