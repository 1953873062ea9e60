"""The desktop game, headless on the virtual clock, driven through its automation channel (JSON
lines on loopback), for tests that put it beside a browser page."""
import json
import re
import socket
import subprocess
import threading
import time


class NativeGame:
    def __init__(self, binary, server_url, data_dir):
        self.proc = subprocess.Popen(
            [binary, "--headless", "--virtual-time", "--control", "127.0.0.1:0", "--data-dir", data_dir,
             "--server", server_url],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.log = []
        port = None
        end = time.monotonic() + 60
        while port is None and time.monotonic() < end:
            line = self.proc.stdout.readline()
            if not line:
                break
            self.log.append(line)
            m = re.search(r"automation channel on 127\.0\.0\.1:(\d+)", line)
            if m:
                port = int(m.group(1))
        if port is None:
            raise RuntimeError("the game did not open its automation channel:\n" + "".join(self.log))
        # Its log is read on so that a full pipe never stops the game.
        threading.Thread(target=lambda: [self.log.append(l) for l in self.proc.stdout], daemon=True).start()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.reader = self.sock.makefile("r")

    def ask(self, request):
        self.sock.sendall((json.dumps(request) + "\n").encode())
        return json.loads(self.reader.readline())

    def state(self):
        return self.ask({"op": "state"})

    def advance(self, seconds):
        self.ask({"op": "advance", "seconds": seconds})

    def tap(self, path):
        r = self.ask({"op": "tap", "path": path})
        self.advance(0.4)
        return r.get("ok", False), r

    def close(self):
        try:
            self.ask({"op": "quit"})
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
