#!/usr/bin/env bash
# SQL at scale: qvl sql of a stored schema of TABLES tables (default 5000),
# qvl diff of it against a copy with CHANGES changes (default 100), plain
# and with --sql (the migration against the plain list), and qvl reverse
# of the database the DDL makes, from SQLite and, when PGCONNINFO names an
# empty server database to load it into, from PostgreSQL. Each timed
# with bench/timing's alternate (medians), writing to standard output,
# which it sends to /dev/null, so that the figures are the commands' own
# work and not the output file's replacement. Each figure is printed against its goal at
# the end (qvl sql at most 0.15 s, diff --sql at most 3 times the plain
# diff, reverse at most 0.5 s; wall-clock medians). Run from the top of
# the tree after building; BUILD names the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${BUILD:-build}")
tables=${TABLES:-5000}
changes=${CHANGES:-100}
qvl=$build/bin/qvl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/sql/gen_sql_schemas" "$tables" "$changes" "$work"
(cd "$work" && "$qvl" generate > /dev/null && "$qvl" import a.scd > /dev/null)
"$qvl" -C "$work" sql 1 --dialect sqlite -o "$work/a.sqlite.sql"
"$qvl" -C "$work" sql 1 -o "$work/a.pg.sql"
sqlite3 "$work/a.db" < "$work/a.sqlite.sql"
echo "input: $tables tables, $changes changes;" \
  "$("$qvl" diff "$work/a.scd" "$work/b.scd" | wc -l) diff lines"

# One timing, its report shown and kept for held.
report=""
bench() {
  report=$("$build/bench/timing/alternate" "$@" 2>&1)
  echo "$report"
}
# The median of the last report's line KEY held to GOAL, kept for the end.
goals=""
held() {
  local m
  m=$(echo "$report" | awk -v key="$2" 'index($0, key) == 1 { print $(NF - 1) }')
  goals+=$(awk -v n="$1" -v k="$2" -v m="$m" -v g="$3" \
    'BEGIN { printf "%-30s %-9s %8s  at most %-5s %s\\n", n, k, m, g, (m <= g ? "met" : "NOT met") }')
}

echo "== qvl sql"
bench -- "$qvl" -C "$work" sql 1
held "qvl sql" "A wall s" 0.15
held "qvl sql" "A cpu s" 0.15
echo "== qvl diff --sql against qvl diff"
bench --vs "$qvl diff $work/a.scd $work/b.scd" -- \
  "$qvl" diff "$work/a.scd" "$work/b.scd" --sql postgresql --allow-data-loss
held "qvl diff --sql / qvl diff" "A/B wall" 3
echo "== qvl reverse, SQLite"
bench -- "$qvl" reverse --sqlite "$work/a.db"
held "qvl reverse, SQLite" "A wall s" 0.5
if [ -n "${PGCONNINFO:-}" ]; then
  psql "$PGCONNINFO" -q -v ON_ERROR_STOP=1 -f "$work/a.pg.sql" > /dev/null
  echo "== qvl reverse, PostgreSQL"
  bench -- "$qvl" reverse --postgresql "$PGCONNINFO"
  held "qvl reverse, PostgreSQL" "A wall s" 0.5
fi
echo "== against the goals ($tables tables)"
printf "%b" "$goals"
