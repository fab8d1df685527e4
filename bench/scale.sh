#!/usr/bin/env bash
# Every scale figure in one run, side by side, so that they are measured
# under the same load: the repository's commands at 50 schemas stored
# against 1 (scale_bench), the compiler at 5,000 and 50,000 tables
# (bench_qvll), qvll against the lexer's floor (bench/lexer/run.sh),
# qvl sql, diff --sql and reverse at 5,000 tables (bench/sql/run.sh, with
# a throw-away PostgreSQL server started here for reverse), and qvl
# diagram at 300, 1,000 and 5,000 tables (bench_diagram). Each part
# prints its own figures and goals; this script only runs them in turn.
# Run from the top of the tree after building; BUILD names the build
# directory (default: build), RUNS the runs of scale_bench (default 9).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD:-build}")
export BUILD=$build
work=$(mktemp -d)
chmod 755 "$work"
pg_ctl=""
stop_server() {
  if [ -n "$pg_ctl" ]; then as_server "$pg_ctl" -D "$work/pg" -m immediate -w stop > /dev/null || true; fi
  rm -rf "$work"
}
trap stop_server EXIT

# initdb refuses to run as root, so under root the server runs as nobody,
# who is given its folders.
as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
server_folder() {
  mkdir "$1"
  if [ "$(id -u)" = 0 ]; then chown nobody "$1"; fi
}

echo "== load at the start: $(uptime)"
echo
echo "== the repository's commands, 1 schema stored against 50"
"$build/bench/repo/scale_bench" 50 "${RUNS:-9}"
echo
echo "== the compiler at 5,000 and 50,000 tables (goal: at most 12 times)"
"$build/bench/compiler/bench_qvll" --runs 5 5000 50000 | tee "$work/qvll.txt"
awk '{ t[NR] = $3 } END { printf "50,000 / 5,000 tables: %.2f  %s\n", t[2] / t[1], (t[2] / t[1] <= 12 ? "met" : "NOT met") }' \
  "$work/qvll.txt"
echo
echo "== qvll against the lexer's floor"
TABLES=2000 bench/lexer/run.sh | sed -n '/^goal:/,$p'
echo
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -n "$bin" ]; then
  port=$((20000 + $$ % 20000))
  pg_ctl=$bin/pg_ctl
  server_folder "$work/pg"
  server_folder "$work/socket"
  as_server "$bin/initdb" -D "$work/pg" -U quarvel --auth=trust -E UTF8 > /dev/null
  as_server "$pg_ctl" -D "$work/pg" -l "$work/socket/log" -w \
    -o "-p $port -k $work/socket -c listen_addresses= -c fsync=off" start > /dev/null
  export PGCONNINFO="host=$work/socket port=$port user=quarvel dbname=postgres"
else
  echo "(no PostgreSQL server installed: reverse from PostgreSQL left out)"
fi
echo "== qvl sql, diff --sql and reverse at 5,000 tables"
TABLES=5000 bench/sql/run.sh
echo
echo "== qvl diagram"
"$build/bench/diagram/bench_diagram" 300 1000 5000
echo
echo "== load at the end: $(uptime)"
