#!/usr/bin/env bash
# Loopback load test of korvish-server, with nginx serving a static 300-byte file as a yardstick.
# Usage: bench/server/run.sh [BUILD_DIR]   (default: build). Everything runs on 127.0.0.1 and
# stops by itself; only the processes started here are ended, by their pids.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../../build}
BIN=$BUILD/bin/korvish-server
DURATION=${DURATION:-30s}
CONNECTIONS=${CONNECTIONS:-64}
WRK_THREADS=${WRK_THREADS:-4}
SERVER_THREADS=${SERVER_THREADS:-8}
FILL_PLAYERS=${FILL_PLAYERS:-32}
# Shorter than the rest: the settlements must not run out of matches before the phase ends.
FINISH_DURATION=${FINISH_DURATION:-3s}
command -v wrk >/dev/null || { echo "run.sh: wrk is not installed (apt-get install wrk)"; exit 1; }
WORK=$(mktemp -d /tmp/korvish-bench.XXXXXX)
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# A loopback port nobody listens on (nginx cannot be asked for port 0), below the ephemeral range
# (32768 up) where a client's own end of a connection may hold it without listening.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
rss() { awk '/VmRSS|VmHWM/ {printf "%s %s %s  ", $1, $2, $3}' "/proc/$1/status"; echo; }

"$BIN" --data-dir "$WORK/data" admin city set 4 --fee 0 --prize 10 >/dev/null
"$BIN" --listen 127.0.0.1:0 --data-dir "$WORK/data" --threads "$SERVER_THREADS" --rate-limit 0 \
  --room-rate 0 --room-create-rate 0 --registrations-per-address 100000 \
  >"$WORK/server.out" 2>"$WORK/server.err" &
SERVER_PID=$!
for _ in $(seq 50); do grep -q listening "$WORK/server.out" 2>/dev/null && break; sleep 0.1; done
PORT=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$WORK/server.out")
BASE=http://127.0.0.1:$PORT
DEVICE=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
USER=$(curl -s -H "X-Korvish-Device: $DEVICE" "$BASE/korvish/web/api/init?UDID=$DEVICE" | sed -n 's/.*"UserId":\([0-9]*\).*/\1/p')
export KORVISH_DEVICE=$DEVICE KORVISH_USER=$USER KORVISH_WRK_THREADS=$WRK_THREADS
echo "korvish-server pid $SERVER_PID port $PORT threads $SERVER_THREADS; player $USER"
echo "idle: $(rss $SERVER_PID)"

echo "== profile: $CONNECTIONS connections, $DURATION"
wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$HERE/profile.lua" "$BASE" | tee "$WORK/profile.txt"
echo "after profile: $(rss $SERVER_PID)"

# Matches against the house start only for a player waiting alone in a room of the room service,
# where the house sits down: server_house_fill plays them (room, startmatch, White's first turn,
# leaving, which the house wins) with FILL_PLAYERS players at once, and lists them for the finish run.
echo "== startmatch against the house (room, start, first turn, leave), $FILL_PLAYERS players, ${MATCH_FILL_SECONDS:-40} s"
"$BUILD/bin/server_house_fill" --port "$PORT" --players "$FILL_PLAYERS" --seconds "${MATCH_FILL_SECONDS:-40}" \
  --out "$WORK/matches.txt" | tee "$WORK/start.txt"
MAX=$(sed -n 's/^MATCHES //p' "$WORK/start.txt")
echo "after startmatch: $(rss $SERVER_PID)"
if [ -z "$MAX" ] || [ "$MAX" = 0 ]; then
  echo "run.sh: no match against the house was made: finishmatch phase skipped"
  exit 1
fi

echo "== finishmatch on distinct matches ($MAX): $CONNECTIONS connections, $FINISH_DURATION"
KORVISH_MATCHES=$WORK/matches.txt wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"$FINISH_DURATION" --latency -s "$HERE/finishmatch.lua" "$BASE" | tee "$WORK/finish.txt"
echo "after finishmatch: $(rss $SERVER_PID)"
# wrk's Requests/sec counts every answer; only the 200s are settlements.
grep -q "^SETTLED" "$WORK/finish.txt" || { echo "run.sh: the finishmatch phase printed no count of settlements"; exit 1; }
echo "finishmatch: $(awk '/^SETTLED/ {printf "%d settled (%s/s)", $2, $3}' "$WORK/finish.txt"); refused: $(sed -n 's/^REFUSED //p' "$WORK/finish.txt")"
# Each wrk thread's first report is for match 0 (finishmatch.lua); more 404s mean the list ran out.
if [ "$(sed -n 's/.* 404 x\([0-9]*\).*/\1/p' "$WORK/finish.txt")" -gt "$WRK_THREADS" ] 2>/dev/null; then
  echo "run.sh: the matches ran out before the phase ended: settlements per second is a lower bound (raise MATCH_FILL_SECONDS)"
fi
"$BIN" --data-dir "$WORK/data" admin audit

if ! command -v nginx >/dev/null; then
  echo "== nginx not installed (nginx-light): no comparison"
  exit 0
fi
echo "== nginx, static 300-byte file"
NPORT=$(free_port)
mkdir -p "$WORK/nginx/www" "$WORK/nginx/logs" "$WORK/nginx/tmp"
head -c 300 /dev/zero | tr '\0' 'k' > "$WORK/nginx/www/file.txt"
# nginx workers may run as another user: let them read the file.
chmod a+rx "$WORK" "$WORK/nginx" "$WORK/nginx/www"
chmod a+r "$WORK/nginx/www/file.txt"
sed -e "s|@PORT@|$NPORT|g" -e "s|@ROOT@|$WORK/nginx|g" -e "s|@WORKERS@|$SERVER_THREADS|g" "$HERE/nginx.conf.in" > "$WORK/nginx/nginx.conf"
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/logs/error.log" &
NGINX_PID=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$NPORT/file.txt" && break; sleep 0.1; done
wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "http://127.0.0.1:$NPORT/file.txt" | tee "$WORK/nginx.txt"

P=$(awk '/Requests\/sec/ {print $2}' "$WORK/profile.txt")
F=$(awk '/^SETTLED/ {print $3}' "$WORK/finish.txt")
FR=$(sed -n 's/^REFUSED //p' "$WORK/finish.txt")
N=$(awk '/Requests\/sec/ {print $2}' "$WORK/nginx.txt")
echo "== summary"
echo "profile req/s $P   finishmatch settled/s $F (refused: $FR)   nginx req/s $N"
awk -v p="$P" -v n="$N" 'BEGIN { printf "profile / nginx = %.2f\n", p / n }'
