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

echo "== startmatch (creating matches for the finish run)"
wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${MATCH_FILL:-40s}" -s "$HERE/startmatch.lua" "$BASE" | tee "$WORK/start.txt"
MAX=$(sed -n 's/^MAX_MATCH_ID //p' "$WORK/start.txt")
echo "matches created: $MAX"
echo "after startmatch: $(rss $SERVER_PID)"
# A match against the house starts only for a player who waits alone in a room of the room
# service, where the house sits down; this HTTP-only fill makes none, and then there is nothing
# to finish.
if [ -z "$MAX" ] || [ "$MAX" = 0 ]; then
  echo "run.sh: startmatch made no matches (the house needs the player waiting in a room): finishmatch phase skipped"
else

echo "== finishmatch on distinct matches: $CONNECTIONS connections, $DURATION"
KORVISH_MAX_MATCH=$MAX wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$HERE/finishmatch.lua" "$BASE" | tee "$WORK/finish.txt"
echo "after finishmatch: $(rss $SERVER_PID)"
# wrk's Requests/sec counts every answer; only the 200s are settlements.
grep -q "^SETTLED" "$WORK/finish.txt" || { echo "run.sh: the finishmatch phase printed no count of settlements"; exit 1; }
echo "finishmatch: $(awk '/^SETTLED/ {printf "%d settled (%s/s)", $2, $3}' "$WORK/finish.txt"); refused: $(sed -n 's/^REFUSED //p' "$WORK/finish.txt")"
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
