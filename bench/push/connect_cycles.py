#!/usr/bin/env python3
"""Opens and closes push connections of one device, one at a time, against a korvish-server it
starts on loopback, and prints the server's resident memory after each count of cycles: what a
connection leaves behind once it is closed. It measures and prints; it does not pass or fail.

    python3 bench/push/connect_cycles.py build/bin/korvish-server 3200,10200,30200,60200

The server's standard error goes to $KORVISH_SERVER_STDERR when set (for a sanitizer build run with
ASAN_OPTIONS=detect_leaks=1: its leak report, if any, is written there when it stops)."""
import base64
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: connect_cycles.py KORVISH_SERVER N1,N2,...")
    binary, marks = sys.argv[1], sorted(int(x) for x in sys.argv[2].split(","))
    data = tempfile.mkdtemp(prefix="korvish-cycles.")
    err_path = os.environ.get("KORVISH_SERVER_STDERR")
    err = open(err_path, "w") if err_path else subprocess.DEVNULL
    server = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data-dir", data, "--rate-limit", "0",
                               "--push-rate", "0", "--drain-seconds", "0"],
                              stdout=subprocess.PIPE, stderr=err, text=True)
    try:
        port = None
        for line in server.stdout:
            if "listening on 127.0.0.1:" in line:
                port = int(line.split("listening on 127.0.0.1:")[1].split()[0])
                break
        threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
        device = os.urandom(16).hex()
        urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/korvish/web/api/init?UDID={device}",
                                                      headers={"X-Korvish-Device": device})).read()

        def rss():
            with open(f"/proc/{server.pid}/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("VmRSS"))

        def cycle():
            with socket.create_connection(("127.0.0.1", port)) as s:
                key = base64.b64encode(os.urandom(16)).decode()
                s.sendall((f"GET /korvish/push HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"X-Korvish-Device: {device}\r\n\r\n").encode())
                buf = b""
                while b"\r\n\r\n" not in buf:
                    buf += s.recv(4096)
                head, rest = buf.split(b"\r\n\r\n", 1)
                if b" 101 " not in head.split(b"\r\n")[0]:
                    sys.exit(f"upgrade refused: {head!r}")
                while len(rest) < 2 or len(rest) < 2 + (rest[1] & 0x7F):  # the token frame
                    rest += s.recv(4096)
                mask = os.urandom(4)  # a masked close frame, code 1000
                s.sendall(bytes([0x88, 0x82]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(b"\x03\xe8")))
                try:
                    while s.recv(4096):
                        pass
                except OSError:
                    pass

        done = 0
        for target in [200] + marks:  # the first 200 warm the allocator up
            while done < target:
                cycle()
                done += 1
            time.sleep(1)  # the server's threads finish with the last one
            print(f"after {done} connections opened and closed: RSS {rss()} KiB", flush=True)
    finally:
        server.terminate()
        server.wait(timeout=60)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
