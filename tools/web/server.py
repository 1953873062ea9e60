"""korvish-server on a free loopback port with a data folder of its own, serving the browser
build's folder, for the browser scripts."""
import json
import re
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request


class Server:
    def __init__(self, binary, web_root, extra=()):
        self.binary = binary
        self.dir = tempfile.mkdtemp(prefix="korvish-web-")
        self.proc = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--data-dir", self.dir, "--web-root", web_root, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.log = []
        self.port = None
        end = time.monotonic() + 60
        while self.port is None and time.monotonic() < end:
            line = self.proc.stdout.readline()
            if not line:
                break
            self.log.append(line)
            m = re.search(r"127\.0\.0\.1:(\d+)", line)
            if m and "listening" in line.lower():
                self.port = int(m.group(1))
        if self.port is None:
            raise RuntimeError("the server did not start:\n" + "".join(self.log))
        threading.Thread(target=lambda: [self.log.append(l) for l in self.proc.stdout], daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.port

    def admin(self, *args):
        return subprocess.run([self.binary, "--data-dir", self.dir, "admin", *args], capture_output=True,
                              text=True).stdout

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
