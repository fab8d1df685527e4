#!/usr/bin/env bash
# Build, then run the system's main job.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
quarvel_install_deps
quarvel_build
for f in examples/*.sch; do
  echo "== lexdump < $f"
  build/bin/lexdump < "$f"
done
