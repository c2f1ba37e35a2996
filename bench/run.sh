#!/usr/bin/env bash
# Runs every benchmark executable of a build folder and prints its results.
# Usage: bench/run.sh BUILD_DIR [benchmark options...]
set -euo pipefail
build=${1:?usage: bench/run.sh BUILD_DIR [benchmark options...]}
shift
found=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe" "$@"
  echo
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark executables in $build/bench" >&2
  exit 1
fi
