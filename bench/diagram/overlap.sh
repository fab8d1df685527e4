#!/usr/bin/env bash
# What the overlap removals of force placement cost and what they draw:
# qvl's graph of SIZES tables (default 1000 5000, the benchmark's schema)
# in DOT, laid out by Graphviz's sfdp with each faster removal (prism0,
# scale) against prism, the one qvl uses, timed with bench/timing's alternate as SVG
# and as PNG at qvl's resolution (prism0 only: scale's PNG grows to
# Graphviz's limit of 32767 pixels a side and gigabytes of memory), and
# each picture's canvas in points.
# Run from the top of the tree after building; BUILD names the build
# directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${BUILD:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in ${SIZES:-1000 5000}; do
  "$build/bench/diagram/bench_diagram" --schema "$n" > "$work/s.scd"
  "$build/bin/qvl" diagram "$work/s.scd" -o "$work/s.dot"
  for mode in prism prism0 scale; do
    echo "$n tables, $mode: canvas $(sfdp -Goverlap="$mode" -Tsvg "$work/s.dot" |
      sed -n 's/^<svg width="\([0-9.]*\)pt" height="\([0-9.]*\)pt".*/\1 x \2 pt/p')"
  done
  for run in svg:prism0 svg:scale png:prism0; do
    format=${run%:*} mode=${run#*:}
    echo "== $n tables, $format, $mode against prism"
    "$build/bench/timing/alternate" -n 3 \
      --vs "sfdp -Goverlap=prism -Gdpi=96 -T$format $work/s.dot -o /dev/null" -- \
      sfdp -Goverlap="$mode" -Gdpi=96 -T"$format" "$work/s.dot" -o /dev/null
  done
done
