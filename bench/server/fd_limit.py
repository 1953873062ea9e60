#!/usr/bin/env python3
"""Connections beyond the file limit against a korvish-server of its own on loopback: the server
runs with LIMIT descriptors, HELD idle connections are opened, then the server's CPU use over three
seconds and the time /healthz takes on a new connection are printed.
Usage: bench/server/fd_limit.py [BUILD_DIR] [LIMIT] [HELD]   (defaults: build, 2048, 3000)"""
import os, resource, socket, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
held_count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
data = tempfile.mkdtemp(prefix="korvish-fdlimit.")


def server_limits():
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))


server = subprocess.Popen([os.path.join(build, "bin", "korvish-server"), "--listen", "127.0.0.1:0", "--data-dir",
                           data, "--max-connections-per-address", "100000"], stdout=subprocess.PIPE, text=True,
                          preexec_fn=server_limits)
port = int(server.stdout.readline().rsplit(":", 1)[1])


def cpu_seconds():
    fields = open(f"/proc/{server.pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def health():
    start = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        answer = s.recv(100)
        s.close()
        return answer[:12].decode(errors="replace") or "closed", time.time() - start
    except OSError as e:
        return str(e), time.time() - start


try:
    held = [socket.create_connection(("127.0.0.1", port)) for _ in range(held_count)]
    time.sleep(0.5)
    before = cpu_seconds()
    time.sleep(3)
    print(f"{held_count} connections held, file limit {limit}: server CPU {(cpu_seconds() - before) / 3 * 100:.0f}% of a core")
    answer, took = health()
    print(f"/healthz on a new connection: {answer!r} after {took * 1000:.1f} ms")
    for s in held:
        s.close()
finally:
    server.terminate()
    server.wait()
    subprocess.run(["rm", "-rf", data])
