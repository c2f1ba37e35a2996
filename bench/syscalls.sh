#!/usr/bin/env bash
# Counts the system calls of one extraction by name ("*.*") of an archive of 20,003 small files
# in 250 folders, made here with Python's zipfile, against bsdtar -xf of the same archive, under
# strace -c -f. Prints each tool's table and the calls per extracted file.
# Usage: bench/syscalls.sh BUILD_DIR   (a build that holds tools/vt2_extract_all)
set -euo pipefail
build=${1:?usage: bench/syscalls.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
driver="$build/tools/vt2_extract_all"
[ -x "$driver" ] || { echo "no $driver: build the project first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vt2-syscalls-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$here/tools/make_many_files_zip.py" "$work/many.zip"
files=$(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' \
  "$work/many.zip")

# The total of strace's summary table, and the calls per file with one decimal.
report() {
  local name=$1 table=$2
  echo "== $name"
  cat "$table"
  awk -v files="$files" -v name="$name" '$NF == "total" {
    printf "%s: %d system calls, %.1f per file (%d files)\n\n", name, $4, $4 / files, files }' \
    "$table"
}

mkdir "$work/engine"
strace -f -c -o "$work/engine.txt" "$driver" "$work/many.zip" "$work/engine" >/dev/null
report "ExtractByName" "$work/engine.txt"

if command -v bsdtar >/dev/null; then
  mkdir "$work/bsdtar"
  strace -f -c -o "$work/bsdtar.txt" bsdtar -xf "$work/many.zip" -C "$work/bsdtar"
  report "bsdtar -xf" "$work/bsdtar.txt"
  diff -r "$work/engine" "$work/bsdtar" >/dev/null && echo "both trees are the same"
fi
