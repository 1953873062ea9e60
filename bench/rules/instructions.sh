#!/usr/bin/env bash
# Instructions per successor of the library's generator, counted by callgrind: a figure that the
# load of a shared machine does not move. Runs rules_bench_successors briefly under valgrind and
# divides the instructions of the buffer form called from the benchmark's loop by the successors
# those calls made (every round generates all the benchmark's positions once).
#
#   bench/rules/instructions.sh [build/bin/rules_bench_successors]
set -euo pipefail
bench=${1:-build/bin/rules_bench_successors}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$bench" 0.2 > "$out/bench.txt" 2> "$out/valgrind.txt"
positions=$(awk '/^positions/ {print $3}' "$out/bench.txt")
per_round=$(awk '/^successors per round/ {print $4}' "$out/bench.txt")
# "<cost> (<pct>)  < .../successors_bench.cpp:main (<calls>x)" in the caller tree of the buffer form
line=$(callgrind_annotate --tree=caller --inclusive=yes "$out/cg" 2>/dev/null |
       grep -B4 '\* .*Board::GenerateSubBoards(AI_Korvish::SuccessorBuffer&)' | grep '< .*successors_bench.cpp:main (' | head -1)
cost=$(echo "$line" | awk '{gsub(",", "", $1); print $1}')
calls=$(echo "$line" | sed -E 's/.*\(([0-9,]+)x\).*/\1/' | tr -d ,)
if [ -z "$cost" ] || [ -z "$calls" ] || [ -z "$positions" ]; then
  echo "instructions.sh: could not read the callgrind counts" >&2
  exit 1
fi
awk -v c="$cost" -v n="$calls" -v p="$positions" -v s="$per_round" \
  'BEGIN { succ = n / p * s; printf "calls %d, successors %d, instructions %d, per successor %.1f\n", n, succ, c, c / succ }'
