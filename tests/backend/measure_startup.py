# Wall-clock time from spawning korvish (headless, real clock) to the main menu faded in.
import json, os, re, socket, subprocess, sys, tempfile, time
bindir = sys.argv[1]
root = tempfile.mkdtemp(prefix="korvish-measure-")
os.makedirs(root + "/srv"); os.makedirs(root + "/cli")
srv = subprocess.Popen([bindir + "/korvish-server", "--listen", "127.0.0.1:0", "--data-dir", root + "/srv"],
                       stdout=subprocess.PIPE, text=True)
port = int(re.search(r"127\.0\.0\.1:(\d+)", srv.stdout.readline()).group(1))
results = []
for run in range(int(sys.argv[2]) if len(sys.argv) > 2 else 5):
    t0 = time.monotonic()
    game = subprocess.Popen([bindir + "/korvish", "--headless", "--control", "127.0.0.1:0", "--server",
                             "http://127.0.0.1:%d" % port, "--data-dir", root + "/cli"],
                            stderr=subprocess.PIPE, text=True)
    cport = None
    while cport is None:
        m = re.search(r"automation channel on 127\.0\.0\.1:(\d+)", game.stderr.readline())
        if m: cport = int(m.group(1))
    s = socket.create_connection(("127.0.0.1", cport)); f = s.makefile("rw")
    def req(o):
        f.write(json.dumps(o) + "\n"); f.flush(); return json.loads(f.readline())
    initialised = None
    while True:
        st = req({"op": "state"})
        now = time.monotonic() - t0
        if initialised is None and st.get("isUserInitialized"): initialised = now
        if "StartScene" in st.get("scenes", []) and st.get("startContentAlpha", 0) >= 1 and not st.get("isInputBlocked"):
            break
        time.sleep(0.002)
    results.append((initialised, now))
    req({"op": "quit"}); game.wait()
srv.terminate(); srv.wait()
for i, (a, b) in enumerate(results):
    print("run %d: player adopted at %.3f s, main menu shown at %.3f s (beyond the 1.5 s of waits: %.3f s)" % (i + 1, a, b, b - 1.5))
print("save file: %d bytes" % os.path.getsize(root + "/cli/stuff.vel"))
