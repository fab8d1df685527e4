#!/usr/bin/env bash
# Build, compile the example schemas, and open qvlrep on a demo repository
# in demo/ (ignored by git): REP_MDDL.SCD and the compiled examples are put
# there fresh, the repository tables already in it are kept. qvlrep runs in
# a UTF-8 locale, so that it draws its lines.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
quarvel_install_deps
quarvel_build
quarvel_utf8_locale

top=$PWD
mkdir -p demo
cp app/REP_MDDL.SCD demo/
for src in examples/*.sch; do
  cp "$src" demo/
  (cd demo && "$top/build/bin/qvll" "$(basename "$src")" </dev/null)
done
cd demo
exec "$top/build/bin/qvlrep"
