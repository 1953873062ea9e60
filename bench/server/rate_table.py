#!/usr/bin/env python3
"""A flood of requests from random device ids against a korvish-server of its own on loopback
(rate limit on, as shipped): prints the answers by status and the server's resident memory before,
after the flood, and again after the rate limiter's buckets would all be full.
Usage: bench/server/rate_table.py [BUILD_DIR] [REQUESTS]   (defaults: build, 400000)"""
import collections, os, secrets, socket, subprocess, sys, tempfile, threading, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
total = int(sys.argv[2]) if len(sys.argv) > 2 else 400000
data = tempfile.mkdtemp(prefix="korvish-ratetable.")
server = subprocess.Popen([os.path.join(build, "bin", "korvish-server"), "--listen", "127.0.0.1:0", "--data-dir",
                           data], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().rsplit(":", 1)[1])
statuses = collections.Counter()
lock = threading.Lock()


def rss():
    for line in open(f"/proc/{server.pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1])


def flood(count):
    s = socket.create_connection(("127.0.0.1", port))
    mine = collections.Counter()
    batch = 200
    for _ in range(0, count, batch):
        req = b"".join(b"GET /korvish/web/api/profile?UserId=66 HTTP/1.1\r\nHost: x\r\nX-Korvish-Device: "
                       + secrets.token_hex(16).encode() + b"\r\n\r\n" for _ in range(batch))
        s.sendall(req)
        seen, text = 0, b""
        while seen < batch:
            chunk = s.recv(1 << 16)
            if not chunk:
                return
            text += chunk
            seen = text.count(b"HTTP/1.1 ")
        for part in text.split(b"HTTP/1.1 ")[1:]:
            mine[part[:3].decode()] += 1
    s.close()
    with lock:
        statuses.update(mine)


try:
    print("resident KiB before", rss())
    start = time.time()
    threads = [threading.Thread(target=flood, args=(total // 4,)) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"{sum(statuses.values())} requests in {time.time() - start:.1f} s, answers {dict(statuses)}")
    print("resident KiB after the flood", rss())
    time.sleep(3)
    flood(4)  # one request per limiter shard or so: lets the sweep run
    print("resident KiB 3 s later", rss())
finally:
    server.terminate()
    server.wait()
    subprocess.run(["rm", "-rf", data])
