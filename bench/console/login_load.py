#!/usr/bin/env python3
"""How console logins weigh on the game's writes.

Starts korvish-server (SQLite, loopback) with no login rate limit, adds an operator, makes one
player, and times `editalias` calls: first alone, then while LOGINS threads log in to the console
over and over with the right password (each login checks a 600,000-round PBKDF2 hash). Prints
p50/p99/max of editalias in both phases and how many logins were answered. Stops by itself.

  bench/console/login_load.py [--server build/bin/korvish-server] [--logins 64] [--seconds 10]
                              [--server-cpus 10,11] [--load-cpus 12,13]
The logins come from a process of their own, so their threads do not slow the timed calls.
"""
import argparse
import json
import multiprocessing
import os
import secrets
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request


def start_server(binary, data_dir, cpus):
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    # Limits that would cut the load short are lifted where the binary has them (an older one
    # may lack some, which is how a before/after pair is run).
    known = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30).stdout
    extra = []
    for option, value in (("--console-logins-per-minute", "0"), ("--registrations-per-address", "100000000"),
                          ("--drain-seconds", "0"), ("--rate-limit", "0")):
        if option in known:
            extra += [option, value]
    proc = subprocess.Popen(
        [binary, "--listen", "127.0.0.1:0", "--data-dir", data_dir, "--threads", "4"] + extra,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, preexec_fn=pin)
    mark = "listening on 127.0.0.1:"
    deadline = time.time() + 30
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        if mark in line:
            port = int(line.split(mark, 1)[1].split()[0].rstrip(",;"))
            # Keep reading its log so a full pipe never stalls it.
            threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
            return proc, port
    proc.kill()
    sys.exit("login_load: the server did not say where it listens")


def get(url, headers=None, data=None, timeout=60):
    req = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def login_flood(port, password, logins, stop, counts, cpus):
    if cpus:
        os.sched_setaffinity(0, cpus)
    answered = {}
    lock = threading.Lock()
    body = json.dumps({"name": "bench", "password": password}).encode()

    def loop():
        while not stop.is_set():
            code, _ = get(f"http://127.0.0.1:{port}/korvish/console/api/login",
                          {"Content-Type": "application/json"}, body, timeout=120)
            with lock:
                answered[code] = answered.get(code, 0) + 1

    threads = [threading.Thread(target=loop, daemon=True) for _ in range(logins)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=150)
    counts.put(answered)


def cpu_list(text):
    return {int(c) for c in text.split(",") if c} if text else set()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--server", default="build/bin/korvish-server")
    ap.add_argument("--logins", type=int, default=64)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--server-cpus", type=cpu_list, default=set(), help="cores for the server, e.g. 10,11")
    ap.add_argument("--load-cpus", type=cpu_list, default=set(), help="cores for the logging-in process")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="korvish-login-load") as data_dir:
        added = subprocess.run([args.server, "--data-dir", data_dir, "admin", "operator", "add", "bench"],
                               capture_output=True, text=True, timeout=60)
        if added.returncode != 0:
            sys.exit("login_load: operator add failed: " + added.stdout + added.stderr)
        password = next(l.split(" ", 1)[1] for l in added.stdout.splitlines() if l.startswith("password "))
        proc, port = start_server(args.server, data_dir, args.server_cpus)
        try:
            api = f"http://127.0.0.1:{port}/korvish/web/api/"
            device = secrets.token_hex(16)
            code, body = get(api + "init?UDID=" + device, {"X-Korvish-Device": device})
            if code != 200:
                sys.exit(f"login_load: init answered {code}: {body[:200]!r}")
            user = json.loads(body)["data"]["UserInfo"]["UserId"]

            def edit_phase(seconds):
                times, n, end = [], 0, time.time() + seconds
                while time.time() < end:
                    n += 1
                    t = time.perf_counter()
                    code, body = get(f"{api}editalias?UserId={user}&Alias=p{n % 1000}",
                                     {"X-Korvish-Device": device, "Idempotency-Key": secrets.token_hex(8)})
                    times.append((time.perf_counter() - t) * 1000)
                    if code != 200:
                        sys.exit(f"login_load: editalias answered {code}: {body[:200]!r}")
                return times

            alone = edit_phase(args.seconds)

            stop = multiprocessing.Event()
            counts = multiprocessing.Queue()
            flood = multiprocessing.Process(target=login_flood,
                                            args=(port, password, args.logins, stop, counts, args.load_cpus))
            flood.start()
            time.sleep(1)  # let the logins queue up before timing
            loaded = edit_phase(args.seconds)
            stop.set()
            answered = counts.get(timeout=180)
            flood.join(timeout=30)

            for name, times in (("alone", alone), (f"with {args.logins} logging in", loaded)):
                print(f"editalias {name}: {len(times)} calls, p50 {statistics.median(times):.2f} ms, "
                      f"p99 {percentile(times, 99):.2f} ms, max {max(times):.2f} ms")
            print("console logins answered: " + ", ".join(f"{c}: {n}" for c, n in sorted(answered.items())))
        finally:
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()


if __name__ == "__main__":
    main()
