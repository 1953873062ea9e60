#!/usr/bin/env python3
"""Hostile HTTP framing against a korvish-server of its own on loopback: four connections each push
endless chunk extensions, then endless trailers, up to MB megabytes each; prints how much each could
send before the server cut it off and the server's resident memory before, during and after.
Usage: bench/server/hostile_http.py [BUILD_DIR] [MB]   (defaults: build, 200)"""
import os, socket, subprocess, sys, tempfile, threading, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
data = tempfile.mkdtemp(prefix="korvish-hostile.")
server = subprocess.Popen([os.path.join(build, "bin", "korvish-server"), "--listen", "127.0.0.1:0",
                           "--data-dir", data], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().rsplit(":", 1)[1])


def rss():
    for line in open(f"/proc/{server.pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1])


def push(kind, out, i):
    s = socket.create_connection(("127.0.0.1", port))
    head = b"POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
    head += b"1;e=" if kind == "extension" else b"1\r\na\r\n0\r\nX-T: "
    piece, sent = b"a" * 65536, 0
    try:
        s.sendall(head)
        sent = len(head)
        while sent < mb << 20:
            s.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    s.close()
    out[i] = sent


try:
    print("resident KiB before", rss())
    for kind in ("extension", "trailer"):
        sent = [0] * 4
        threads = [threading.Thread(target=push, args=(kind, sent, i)) for i in range(4)]
        start = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(f"{kind}: bytes sent per connection {sent}, resident KiB {rss()}, {time.time() - start:.2f} s")
    time.sleep(0.5)
    print("resident KiB after the connections closed", rss())
finally:
    server.terminate()
    server.wait()
    subprocess.run(["rm", "-rf", data])
