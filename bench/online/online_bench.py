#!/usr/bin/env python3
"""Online match benchmark on loopback: a private korvish-server and two headless games.

Measures
  1. start -> match screen for two waiting players: virtual seconds from the second player's
     start press until both have the opponent's details, and until both show the match screen
     with White to move (the rest is the game's own fixed waits: window, carousel, shake,
     loading introduction).
  2. frame times while a match's messages arrive: the real time of single 1/60 s frames on both
     games while they play turns (each figure includes one automation round trip, so it is an
     upper bound on the frame itself).
Everything listens on 127.0.0.1 and stops by itself.

  python3 bench/online/online_bench.py [--build build] [--turns 8]
"""
import argparse, json, os, re, shutil, socket, statistics, subprocess, tempfile, time

def spawn_server(binary, folder):
    p = subprocess.Popen([binary, '--listen', '127.0.0.1:0', '--data-dir', folder, '--threads', '2'],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = p.stdout.readline()
    return p, int(line.rsplit(':', 1)[1])

class Game:
    def __init__(self, binary, folder, port):
        self.p = subprocess.Popen([binary, '--headless', '--virtual-time', '--control', '127.0.0.1:0',
                                   '--data-dir', folder, '--server', f'http://127.0.0.1:{port}'],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        while True:
            m = re.search(r'channel on 127\.0\.0\.1:(\d+)', self.p.stdout.readline())
            if m: break
        self.f = socket.create_connection(('127.0.0.1', int(m.group(1)))).makefile('rw')
        self.virtual = 0.0
    def ask(self, o):
        self.f.write(json.dumps(o) + '\n'); self.f.flush(); return json.loads(self.f.readline())
    def adv(self, s):
        self.virtual += s; return self.ask({'op': 'advance', 'seconds': s})
    def state(self): return self.ask({'op': 'state'})
    def tap(self, n):
        r = self.ask({'op': 'tap', 'path': n}); self.adv(0.4); return r.get('ok', False)
    def until(self, cond, limit=30):
        t = 0
        while t < limit:
            s = self.state()
            if cond(s): return s
            self.adv(0.25); t += 0.25
        raise SystemExit('timed out waiting')
    def to_menu(self):
        self.until(lambda s: s.get('startContentAlpha', 0) >= 1)
        for n in ('Panel1to2', 'Panel2to3', 'Panel3to4', 'TutorialDone'): self.tap(n)
        if self.state().get('currentStartWindow') == 'BackNotAllowed': self.tap('HideAlias')
        self.until(lambda s: s.get('roomState', {}).get('state') == 'Lobby')

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--turns', type=int, default=8)
    a = ap.parse_args()
    bindir = os.path.join(a.build, 'bin')
    tmp = tempfile.mkdtemp(prefix='korvish-online-bench-')
    server, port = spawn_server(os.path.join(bindir, 'korvish-server'), os.path.join(tmp, 'srv'))
    games = []
    try:
        for n in ('a', 'b'):
            os.makedirs(os.path.join(tmp, n))
            games.append(Game(os.path.join(bindir, 'korvish'), os.path.join(tmp, n), port))
        A, B = games
        for g in games: g.to_menu()
        A.tap('ShowSelectCity'); A.tap('JoinRoom')
        B.tap('ShowSelectCity')
        B.ask({'op': 'tap', 'path': 'JoinRoom'})
        start = B.virtual
        frames = 0
        found = None
        stages = {}  # the first virtual time (from the second start press) each stage was seen on either game
        def seen(name, cond):
            if name not in stages and cond: stages[name] = B.virtual - start
        while True:
            sa, sb = A.state(), B.state()
            if found is None and sa.get('otherPlayerUserID') == sb.get('userID') and sb.get('otherPlayerUserID') == sa.get('userID'):
                found = B.virtual - start
            both = (sa, sb)
            seen('opponent shown on the searching screen', found is not None)
            seen('carousel stopped on the opponent', all(s.get('searchCarouselStopped') for s in both))
            seen('shake and light done', all(s.get('searchShakeDone') for s in both))
            seen('loading screen open', all('LoadingScene' in s.get('scenes', []) for s in both))
            seen('match scene loaded', all('GameScene' in s.get('scenes', []) for s in both))
            if 'LoadingScene' in sb.get('scenes', []) and 'opponent on the versus screen' not in stages:
                seen('opponent on the versus screen', all(g.ask({'op': 'find', 'path': 'EnemyName'}).get('visible') for g in games))
            seen('first move possible (White may touch)', any(s.get('isTouchAllowed') and s.get('playerTurn') == 'White'
                                                              and s.get('thisTurnColor') == 'White' for s in both))
            if all(s.get('scenes') == ['GameScene'] and s.get('playerTurn') == 'White' and s.get('isTouchAllowed') for s in (sa, sb)):
                break
            for _ in range(3):
                A.adv(1 / 60); B.adv(1 / 60); frames += 1
            if frames > 60 * 40:
                keys = ('scenes', 'playerTurn', 'isTouchAllowed', 'currentMode', 'roomState', 'otherPlayerUserID', 'userID')
                B.ask({'op': 'quit'}); time.sleep(0.5)
                log = [l for l in B.p.stdout.read().splitlines() if 'room' in l or 'event' in l or 'ERROR' in l]
                raise SystemExit('no match screen: %s %s\n%s' % ({k: sa.get(k) for k in keys}, {k: sb.get(k) for k in keys}, '\n'.join(log[-40:])))
        total = B.virtual - start
        for name, t in sorted(stages.items(), key=lambda kv: kv[1]):
            print(f'  {t:6.3f} virtual s  {name}')
        print(f'details exchanged after      {found:6.3f} virtual s ({found * 60:.0f} frames) from the second start press')
        # The pauses the game is made of, after the carousel (whose run to the opponent's ball is
        # itself one, 1.05-3.15 s): shake 1 s, light 2 s, loading 1 s, the versus screen 2 s, the
        # opponent's stage 0.5 s (in the original order it follows the waits) and the panels
        # leaving 0.45 s.
        carousel = stages['carousel stopped on the opponent'] - found
        pauses = carousel + 1.0 + 2.0 + 1.0 + 2.0 + 0.5 + 0.45
        first = stages['first move possible (White may touch)']
        print(f'start to first move          {first:6.3f} virtual s; the game\'s own pauses {pauses:.3f} s '
              f'(carousel {carousel:.3f} s); beyond them {first - pauses:+.3f} s')
        print(f'match screen after           {total:6.3f} virtual s from the second start press')
        print(f'  of which after the details {total - found:6.3f} virtual s (the game\'s own waits)')

        # Turns with single frames timed on both games.
        times = []
        movers = [(A, B, 0, 'RotateCW_10'), (B, A, 5, 'RotateACW_11')]
        for t in range(a.turns):
            mover, other, row, rot = movers[t % 2]
            s = mover.state()
            if 'result' in s: break
            col = t // 2
            mover.tap(s['boardHoles'][row * 6 + col]); mover.tap(rot); mover.adv(0.4); mover.tap('TurnDoneButton')
            before = s.get('playerTurn')
            # A second of single frames on both while the turn's messages travel and apply.
            for _ in range(60):
                for g in (mover, other):
                    t0 = time.perf_counter(); g.adv(1 / 60); times.append((time.perf_counter() - t0) * 1000)
            so = other.state()
            if so.get('playerTurn') == before or so.get('board') != mover.state().get('board'):
                raise SystemExit('the boards disagree after a turn')
        times.sort()
        p99 = times[int(len(times) * 0.99) - 1]
        print(f'frames timed while turns and their messages arrive: {len(times)}')
        print(f'  real ms per frame (incl. automation round trip): median {statistics.median(times):.2f}  '
              f'p99 {p99:.2f}  max {times[-1]:.2f}  over 20 ms: {sum(1 for x in times if x > 20)}')
        for g in games: g.ask({'op': 'quit'})
    finally:
        for g in games:
            try: g.p.wait(timeout=5)
            except Exception: g.p.kill()
        server.terminate(); server.wait(timeout=5)
        shutil.rmtree(tmp, ignore_errors=True)

if __name__ == '__main__':
    main()
