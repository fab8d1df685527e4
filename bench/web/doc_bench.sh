#!/usr/bin/env bash
# Benchmark of qvl doc: the time of `qvl doc --all` over a repository of
# SCHEMAS schemas of TABLES tables each (four columns a table, each table
# the parent of the next), and the size of the site it writes.
#
# Usage: bench/web/doc_bench.sh [SCHEMAS TABLES]   (default 20 1000; runs
# in a temporary directory, with the programs of build/bin)
set -euo pipefail
schemas=${1:-20}
tables=${2:-1000}
bin=$(cd "$(dirname "$0")/../.." && pwd)/build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$tables" 'BEGIN {
  printf "SCHR;BENCH;BENCH;;\r\n"
  for (i = 1; i <= n; i++) {
    printf "TBLR;T%05d;4;1;T%d;\"Generated table %d\";\r\n", i, i % 1000, i
    printf "COLR;1;1;1;ID;N;\"Key\";\r\nCOLR;2;0;2;NAME;A30;;\r\n"
    printf "COLR;3;0;3;AMOUNT;N;\"An amount\";\r\nCOLR;4;0;4;PARENT;N;;\r\n"
  }
  for (i = 1; i < n; i++) printf "RELR;R%05d;T%05d;T%05d;0;om;;\r\nKEYR;1;4;\r\n", i, i, i + 1
}' > BENCH.scd

"$bin/qvl" generate
for ((i = 0; i < schemas; i++)); do "$bin/qvl" import BENCH.scd > /dev/null; done

echo "qvl doc --all, $schemas schemas of $tables tables:"
# User and system time count the processes that draw the diagrams too; on
# a busy machine they say more than the elapsed time.
/usr/bin/time -f "  %e s elapsed, %U s user, %S s system, peak memory %M KB" "$bin/qvl" doc --all -o site
echo "site: $(du -sb site | cut -f1) bytes in $(ls site | wc -l) files"
du -b site/schema-1.html site/search.json site/search-data.js | sed 's/^/  /'
