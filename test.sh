#!/usr/bin/env bash
# Build everything in build/ and run every test; installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
quarvel_install_deps
quarvel_build
cd build
if ! ctest --output-on-failure -j"$(nproc)" --timeout 600; then
  echo
  echo "FAILED tests:"
  ctest --rerun-failed -N 2>/dev/null | grep -E '^\s+Test' || true
  exit 1
fi
