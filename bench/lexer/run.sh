#!/usr/bin/env bash
# Lexer throughput: generate a ~50 MB schema source and time lexdump over
# it next to lexscan, the same lexer with no output (the floor lexdump can
# reach), and `wc -l`, which reads the same bytes and does almost nothing
# with them; and qvll compiling the same source, against the same floor
# (TABLES=5000 COLUMNS=10 is the size the compiler's goal is set at). Run from the top of the tree after building;
# BUILD names the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build}
tables=${TABLES:-20000}
columns=${COLUMNS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/bench.sch

"$build/bench/lexer/gen_schema" "$tables" "$columns" > "$src"
bytes=$(stat -c %s "$src")
cat "$src" > /dev/null # into the page cache, so neither run pays for the disk

# Best of three runs: seconds for one command reading the file on stdin.
best_time() {
  local best="" t0 t1
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" < "$src" > /dev/null
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" \
      'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}

report() {
  awk -v name="$1" -v t="$2" -v n="$bytes" \
    'BEGIN { printf "%-8s %8.3f s  %8.1f MB/s\n", name, t, n / 1e6 / (t > 0 ? t : 1e-9) }'
}

echo "input: $tables tables x $columns columns, $bytes bytes, $(wc -l < "$src") lines," \
  "$("$build/bin/lexdump" < "$src" | wc -l) tokens"
dump=$(best_time "$build/bin/lexdump")
scan=$(best_time "$build/bench/lexer/lexscan")
report lexdump "$dump"
report lexscan "$scan"
report "wc -l" "$(best_time wc -l)"
qvll=$(best_time sh -c "cd '$work' && exec '$PWD/$build/bin/qvll' bench.sch")
report qvll "$qvll"
awk -v d="$dump" -v s="$scan" 'BEGIN { printf "lexdump / lexscan: %.2f\n", d / (s > 0 ? s : 1e-9) }'
awk -v q="$qvll" -v s="$scan" 'BEGIN { printf "qvll / lexscan: %.2f\n", q / (s > 0 ? s : 1e-9) }'
