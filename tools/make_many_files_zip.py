#!/usr/bin/env python3
"""Makes an archive of many small files in a few hundred folders, as an add-on with many small
scripts and tables would be: 250 folders of 80 deflated files, and 3 files at the top.

Usage: make_many_files_zip.py ARCHIVE [--folders N] [--per-folder N]
"""
import argparse
import random
import zipfile

WORDS = [b"unit ", b"tile ", b"map ", b"0x1F ", b"spawn ", b"wave ", b"= ", b"12 ", b"255 ",
         b"\r\n", b"{ ", b"} "]


def content(rng):
    size = rng.randrange(200, 3000)
    parts = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        parts.append(word)
        length += len(word)
    return b"".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("archive")
    parser.add_argument("--folders", type=int, default=250)
    parser.add_argument("--per-folder", type=int, default=80)
    args = parser.parse_args()
    rng = random.Random(12)
    with zipfile.ZipFile(args.archive, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("readme.txt", "Qorvane.ini", "credits.txt"):
            archive.writestr(name, content(rng))
        for folder in range(args.folders):
            for number in range(args.per_folder):
                name = f"Data/Set{folder:03d}/file{folder * args.per_folder + number:05d}.dat"
                archive.writestr(name, content(rng))


if __name__ == "__main__":
    main()
