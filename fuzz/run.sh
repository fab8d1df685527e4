#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]: build the fuzz targets in build-fuzz/
# (clang), seed their corpora and run every target (or those named: lexer,
# qvll, import, table) for SECONDS at the same time. The corpora grow in
# build-fuzz/corpus/<target>/ from run to run; a crash, leak, hang or
# sanitizer report is saved in build-fuzz/findings/<target>/ and makes the
# script fail. QUARVEL_FUZZ_FLAGS adds libFuzzer flags, e.g. "-fork=2
# -ignore_crashes=1" to go on past findings and count them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(lexer qvll import table)
read -r -a extra <<<"${QUARVEL_FUZZ_FLAGS:-}"
top=$PWD
out=$top/build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$out" -DQUARVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$(nproc)" --target lexer_fuzz qvll_fuzz import_fuzz table_fuzz seed_tables qvll

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# First inputs: the example sources (and, for qvll, a source with every
# clause of the extended level); the runtime schema files qvll makes of
# them, alone and behind a DBCtl line as a backup file has them; the
# tables the engine writes.
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
for t in lexer qvll import table; do mkdir -p "$out/corpus/$t" "$out/findings/$t"; done
cp examples/*.sch "$out/corpus/lexer/"
cp examples/*.sch "$out/corpus/qvll/"
cp fuzz/clauses.sch "$out/corpus/qvll/"   # the extended level
for src in examples/*.sch; do
  (cd "$seeds" && cp "$top/$src" . && "$out/bin/qvll" "$(basename "$src")" </dev/null >/dev/null)
done
for scd in "$seeds"/*.scd; do
  cp "$scd" "$out/corpus/import/"
  { printf 'RDBC;QUARVEL SCHEMA REPOSITORY;1;\r\n'; cat "$scd"; } >"$out/corpus/import/backup-$(basename "$scd")"
done
# A schema with every kind of the physical layer's lines.
printf 'SCHR;P;P;;\r\nTBLR;A;2;1;A;;\r\nTBLP;a;\r\nCOLR;1;1;0;K;N;;\r\nCOLP;k;1;0;\r\nCOLT;SQL;int;\r\nCOLR;2;0;0;V;A9;;\r\nIDXR;1;UC;;V K;;;\r\nCHKR;1;;k > 0;\r\nRELR;R;A;A;0;om;;\r\nRELP;fk;CASCADE;;\r\nKEYR;1;2;\r\n' \
  >"$out/corpus/import/physical.scd"
mkdir "$seeds/tables"
"$out/fuzz/seed_tables" "$seeds/tables"
cp "$seeds"/tables/*.DB "$out/corpus/table/"

pids=()
for t in "${targets[@]}"; do
  "$out/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$out/findings/$t/" "${extra[@]}" \
    "$out/corpus/$t" >"$out/findings/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
i=0
for t in "${targets[@]}"; do
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  # The last progress line counts the runs, with or without -fork.
  runs=$(grep -oE '^#[0-9]+' "$out/findings/$t.log" | tail -1 | tr -d '#' || true)
  echo "fuzz $t: $status, ${runs:-?} runs (log: $out/findings/$t.log)"
  i=$((i + 1))
done
exit $failed
