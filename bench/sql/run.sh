#!/usr/bin/env bash
# SQL at scale: qvl sql of a stored schema of TABLES tables (default 5000),
# qvl diff of it against a copy with CHANGES changes (default 100), plain
# and with --sql (the migration against the plain list), and qvl reverse
# of the database the DDL makes, from SQLite and, when PGCONNINFO names an
# empty server database to load it into, from PostgreSQL. Each timed
# with farm-bench (medians), writing to standard output, which farm-bench
# reads, so that the figures are the commands' own work and not the
# output file's replacement. Run from the top of the tree after building;
# BUILD names the build directory (default: build).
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

echo "== qvl sql"
farm-bench -- "$qvl" -C "$work" sql 1
echo "== qvl diff --sql against qvl diff"
farm-bench --vs "$qvl diff $work/a.scd $work/b.scd" -- \
  "$qvl" diff "$work/a.scd" "$work/b.scd" --sql postgresql --allow-data-loss
echo "== qvl reverse, SQLite"
farm-bench -- "$qvl" reverse --sqlite "$work/a.db"
if [ -n "${PGCONNINFO:-}" ]; then
  psql "$PGCONNINFO" -q -v ON_ERROR_STOP=1 -f "$work/a.pg.sql" > /dev/null
  echo "== qvl reverse, PostgreSQL"
  farm-bench -- "$qvl" reverse --postgresql "$PGCONNINFO"
fi
