#!/usr/bin/env python3
"""CPU the game uses while its main menu stands idle in a real window, as a share of one core.

    xvfb-run -a python3 bench/engine/idle_cpu.py build/bin/korvish [--lang fa] [--seconds 10]

The game runs in real time with its own data folder and the back end away (a closed loopback
port), waits until the main menu is up and the splash is over, then the process's own CPU time
(user + system, from /proc) is read across the measured seconds. Prints the share of a core and
the frames presented in that time. Goal: under 10% of a core."""
import argparse
import json
import os
import re
import socket
import subprocess
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary", nargs="?", default="build/bin/korvish")
    p.add_argument("--lang", default="en")
    p.add_argument("--seconds", type=float, default=10.0)
    p.add_argument("--settle", type=float, default=8.0, help="seconds to wait for the menu to stand still")
    a = p.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs a display: run under xvfb-run -a")
    data = tempfile.mkdtemp(prefix="korvish-idle-")
    log_path = os.path.join(data, "game.log")
    log = open(log_path, "w")
    env = os.environ.copy()
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    extra = ["--headless"] if os.environ.get("IDLE_HEADLESS") else []
    proc = subprocess.Popen([a.binary] + extra + ["--control", "127.0.0.1:0", "--data-dir", data, "--server",
                             "http://127.0.0.1:9", "--lang", a.lang], stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        port = None
        deadline = time.time() + 30
        while port is None and time.time() < deadline and proc.poll() is None:
            time.sleep(0.1)
            m = re.search(r"automation channel on 127\.0\.0\.1:(\d+)", open(log_path).read())
            port = int(m.group(1)) if m else None
        if port is None:
            raise SystemExit("no automation channel:\n" + open(log_path).read())
        sock = socket.create_connection(("127.0.0.1", port))
        f = sock.makefile("rw")

        def ask(**req):
            f.write(json.dumps(req) + "\n")
            f.flush()
            return json.loads(f.readline())

        deadline = time.time() + 30
        while "StartScene" not in ask(op="state").get("scenes", []) and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(a.settle)
        before_state = ask(op="state")
        c0, t0 = cpu_seconds(proc.pid), time.time()
        time.sleep(a.seconds)
        c1, t1 = cpu_seconds(proc.pid), time.time()
        after_state = ask(op="state")
        share = (c1 - c0) / (t1 - t0)
        frames = None
        if "presentedFrames" in before_state and "presentedFrames" in after_state:
            frames = after_state["presentedFrames"] - before_state["presentedFrames"]
        print(f"idle main menu ({a.lang}), window, {t1 - t0:.1f} s: {100 * share:.1f}% of a core"
              + (f", {frames} frames presented" if frames is not None else ""))
        try:
            ask(op="quit")
        except Exception:
            pass
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
