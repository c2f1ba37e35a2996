#!/usr/bin/env bash
# Runs every benchmark executable of a build folder, then prints the ratios they found, one
# line each, in a summary at the end.
# Usage: bench/run.sh BUILD_DIR [benchmark options...]
set -euo pipefail
build=${1:?usage: bench/run.sh BUILD_DIR [benchmark options...]}
shift
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export VT2_BENCH_SUMMARY=$summary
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
echo "== Summary ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$summary"
