#!/usr/bin/env bash
# Instructions per output byte of ExtractByName(archive, folder, "*.*") on one deflated member
# of 10 MiB, text-like and binary-like (zlib level 6), counted by valgrind's callgrind inside
# that call only: the engine's own instructions, from the directory to the closed file, with
# the kernel's work for its system calls left out. Then the functions that take the most.
# Usage: bench/callgrind.sh [BUILD_DIR]   (default build-bench, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVT2_BENCH=ON >/dev/null
fi
cmake --build "$build" --target callgrind_extract -j"${JOBS:-2}" >/dev/null
tool=$build/bench/callgrind_extract
work=$(mktemp -d /dev/shm/vt2-callgrind-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

bytes=$("$tool" make "$work")
for kind in text binary; do
  mkdir "$work/out-$kind"
  valgrind --tool=callgrind --callgrind-out-file="$work/$kind.callgrind" \
    --toggle-collect='unzip::ExtractByName(*' \
    "$tool" extract "$work/$kind.zip" "$work/out-$kind" 2>"$work/$kind.log" ||
    { cat "$work/$kind.log" >&2; exit 1; }
  instructions=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/$kind.callgrind")
  echo "== $kind-like member: $instructions instructions for $bytes bytes:" \
    "$(awk -v i="$instructions" -v b="$bytes" 'BEGIN { printf "%.2f", i / b }')" \
    "instructions per output byte"
  callgrind_annotate --inclusive=no "$work/$kind.callgrind" 2>/dev/null |
    grep -E '^ *[0-9,]+ +\([ 0-9.]+%\)' | head -8
done
