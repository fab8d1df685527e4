#!/usr/bin/env bash
# Lexer throughput: generate a ~50 MB schema source and time lexdump over
# it next to lexscan, the same lexer with no output (the floor lexdump can
# reach), and `wc -l`, which reads the same bytes and does almost nothing
# with them; and qvll compiling the same source, against the same floor.
#
# Then the compiler's goal: qvll at most 3 times lexscan on the same file,
# at 5000 tables of ten columns, on two files: this generator's (long
# names, texts and comments) and bench_qvll's (short ones, so the floor is
# lower and the compiler's own work weighs more). Each pair is timed with
# bench/timing's alternate --vs, runs in turn, and the ratio is the median of the pairs'.
# Run from the top of the tree after building; BUILD names the build
# directory (default: build); GOAL_TABLES changes the goal's size.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${BUILD:-build}")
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
qvll=$(best_time sh -c "cd '$work' && exec '$build/bin/qvll' bench.sch")
report qvll "$qvll"
awk -v d="$dump" -v s="$scan" 'BEGIN { printf "lexdump / lexscan: %.2f\n", d / (s > 0 ? s : 1e-9) }'
awk -v q="$qvll" -v s="$scan" 'BEGIN { printf "qvll / lexscan: %.2f\n", q / (s > 0 ? s : 1e-9) }'

goal_tables=${GOAL_TABLES:-5000}
"$build/bench/lexer/gen_schema" "$goal_tables" 10 > "$work/lexer.sch"
"$build/bench/compiler/bench_qvll" --source "$goal_tables" > "$work/qvll.sch"
echo
echo "goal: qvll at most 3 x lexscan on the same file, $goal_tables tables x 10 columns"
printf "%-28s %9s %9s %9s %9s\n" file "qvll s" "lexscan s" "qvll/scan" "goal"
for f in lexer qvll; do
  report=$("$build/bench/timing/alternate" -n 31 --vs "sh -c 'exec $build/bench/lexer/lexscan < $work/$f.sch'" -- \
    sh -c "cd '$work' && exec '$build/bin/qvll' $f.sch" 2>&1)
  median() { echo "$report" | awk -v key="$1" 'index($0, key) == 1 { print $(NF - 1) }'; }
  printf "%-28s %9s %9s %9s %9s\n" "$f.sch ($(stat -c %s "$work/$f.sch") bytes)" \
    "$(median "A wall s")" "$(median "B wall s")" "$(median "A/B wall")" \
    "$(awk -v r="$(median "A/B wall")" 'BEGIN { print (r <= 3 ? "met" : "NOT met") }')"
done
