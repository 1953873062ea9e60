#!/usr/bin/env python3
"""Drives one korvish process over its automation channel (JSON lines on loopback)."""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile


class Game:
    def __init__(self, binary, extra, env=None):
        self.data = tempfile.mkdtemp(prefix="korvish-match-")
        args = [binary, "--control", "127.0.0.1:0", "--data-dir", self.data,
                "--server", "http://127.0.0.1:9"] + extra
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env or os.environ.copy(), text=True, bufsize=1)
        port = None
        self.log = []
        for line in self.proc.stdout:
            self.log.append(line)
            m = re.search(r"automation channel on 127\.0\.0\.1:(\d+)", line)
            if m:
                port = int(m.group(1))
                break
        if port is None:
            raise RuntimeError("no automation channel:\n" + "".join(self.log))
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.file = self.sock.makefile("rw")

    def ask(self, **req):
        self.file.write(json.dumps(req) + "\n")
        self.file.flush()
        return json.loads(self.file.readline())

    def close(self):
        try:
            self.ask(op="quit")
        except Exception:
            pass
        self.proc.wait(timeout=10)


if __name__ == "__main__":
    g = Game(sys.argv[1], sys.argv[2:])
    print(g.ask(op="advance", seconds=1))
    print(g.ask(op="state"))
    g.close()
