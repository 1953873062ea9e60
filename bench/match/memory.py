#!/usr/bin/env python3
"""Resident memory of the korvish process during a local match against difficulty 4.

    python3 bench/match/memory.py build/bin/korvish [--window]

With --window the game draws into a real window on $DISPLAY; otherwise off-screen."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Game  # noqa: E402


def rss(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS", "VmHWM")):
                k, v = line.split(":")
                out[k] = int(v.split()[0]) // 1024
    return out


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/korvish"
    window = "--window" in sys.argv
    args = ["--virtual-time", "--match", "ai", "--difficulty", "4", "--city", "2"]
    if not window:
        args.insert(0, "--headless")
    g = Game(binary, args)
    g.ask(op="advance", seconds=8)
    print("match open            ", rss(g.proc.pid), "MiB")
    g.ask(op="tap", path="Hole_22")
    g.ask(op="advance", seconds=0.2)
    g.ask(op="tap", path="RotateCW_00")
    g.ask(op="advance", seconds=0.6)
    g.ask(op="tap", path="TurnDoneButton")
    g.ask(op="advance", seconds=6)
    print("difficulty 4 thinking ", rss(g.proc.pid), "MiB")
    for _ in range(30):
        g.ask(op="advance", seconds=1)
        s = g.ask(op="state")
        if s.get("playerTurn") == "White":
            break
    print("after the computer's turn", rss(g.proc.pid), "MiB", "board", g.ask(op="state").get("board"))
    g.close()


if __name__ == "__main__":
    main()
