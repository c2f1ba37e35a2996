#!/usr/bin/env bash
# Makes the archives of this folder with other tools, from sample files made here. Run once; the
# archives are committed (their makers' versions are in README.md).
#   make_fixtures.sh OUTPUT_FOLDER
set -euo pipefail
out=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Samples: pseudo-words (text.txt), and for Deflate64 a block of random bytes that comes back
# more than 32 KiB later, and a run far longer than deflate's longest match.
python3 - <<'PY'
import random
random.seed(25)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9)))
         for _ in range(300)]
text = " ".join(random.choice(words) for _ in range(2500)).encode()
open("text.txt", "wb").write(text)
block = bytes(random.getrandbits(8) for _ in range(3000))
far = bytes(random.getrandbits(8) for _ in range(36000))
open("far.bin", "wb").write(block + far + block + b"R" * 70000 + block + text[:5000])
PY
mkdir -p docs
printf 'hello\r\n' > docs/hello.txt

# Python's zipfile with force_zip64: ZIP64 extra fields in the local headers, a plain directory.
python3 - "$out/python-force-zip64.zip" <<'PY'
import sys, zipfile
when = (2024, 5, 6, 7, 8, 10)
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, method in (("stored.txt", zipfile.ZIP_STORED), ("docs/deflated.txt", zipfile.ZIP_DEFLATED)):
        info = zipfile.ZipInfo(name, when)
        info.compress_type = method
        with z.open(info, "w", force_zip64=True) as f:
            f.write(open("text.txt", "rb").read())
    z.writestr(zipfile.ZipInfo("docs/", when), b"")
PY

# bsdtar with its zip64 option: streamed members (sizes after the data, in 64-bit data
# descriptors), ZIP64 extra fields in the local headers, a ZIP64 end record and locator.
bsdtar --format zip --options zip:zip64 -cf "$out/bsdtar-zip64.zip" text.txt docs

# 7-Zip's Deflate64.
7zz a -tzip -mm=Deflate64 -mx=9 "$out/7zip-deflate64.zip" far.bin text.txt > /dev/null

# Archives behind a stub, as a self-extracting program is made by putting the stub before an
# archive: the archives' offsets leave the stub out. One with a plain end record, one with a
# ZIP64 end record.
python3 -c "import sys; sys.stdout.buffer.write(b'MZ' + b'stub program ' * 300)" > stub
python3 - plain.zip <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("docs/hello.txt", (2024, 5, 6, 7, 8, 10)), b"hello\r\n")
    z.write("text.txt")
PY
cat stub plain.zip > "$out/stub-plain.zip"
cat stub "$out/bsdtar-zip64.zip" > "$out/stub-zip64.zip"
