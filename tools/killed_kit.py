#!/usr/bin/env python3
"""The kit of the killed-run road: an installer folder (the program, files.qor, vt2qor.zip) and a
game folder holding a release 1.05 vt2.exe and every third file of the add-on as an original,
some read-only, some named in another case than the manifest names them; and the digest of a
game folder that tells whether it is as before.

Usage: killed_kit.py --program PATH --out DIR [--files N]   makes the kit, writes DIR/game.digest
       killed_kit.py --digest FOLDER                        prints the digest of a folder
"""
import argparse
import hashlib
import json
import os
import shutil
import stat
import zipfile

from make_demo_kit import make_release_executable


def digest(root):
    """Every file (its name as the disk has it, letter case included) with its contents,
    read-only attribute and write time, and every folder by its name."""
    entries = []
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            entries.append(["folder", os.path.relpath(os.path.join(folder, name), root)])
        for name in files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                entries.append([os.path.relpath(path, root), hashlib.sha256(f.read()).hexdigest(),
                                not st.st_mode & stat.S_IWUSR, st.st_mtime_ns])
    return hashlib.sha256(json.dumps(sorted(entries)).encode()).hexdigest()


def make_kit(program, out, files):
    if os.path.exists(out):
        for folder, _, names in os.walk(out):
            for name in names:
                os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IWUSR)
        shutil.rmtree(out)
    installer = os.path.join(out, "installer")
    game = os.path.join(out, "game")
    os.makedirs(installer)
    os.makedirs(game)
    shutil.copy2(program, os.path.join(installer, "vt2_qor"))
    make_release_executable(os.path.join(game, "vt2.exe"))

    lines = []
    with zipfile.ZipFile(os.path.join(installer, "vt2qor.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(files):
            if i % 3 == 0:
                line = f"Data\\Set{i % 40}\\karte{i}.map"
                # The original as it lies on the disk: now and then in another case, or read-only.
                on_disk = line.replace("\\", "/")
                if i % 9 == 0:
                    on_disk = on_disk.upper()
                path = os.path.join(game, on_disk)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(f"Original {i}\r\n".encode() * 50)
                if i % 7 == 0:
                    os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
                os.utime(path, ns=(1_000_000_000_000_000_000 + i, 1_000_000_000_000_000_000 + i))
            else:
                line = f"Qorvane\\Teil{i % 25}\\datei{i}.txt"
            lines.append(line)
            archive.writestr(zipfile.ZipInfo(line.replace("\\", "/"), (2026, 12, 16, 12, 0, 0)),
                             (f"Qorvane {i} " * 2000).encode())
    with open(os.path.join(installer, "files.qor"), "wb") as f:
        f.write(b"0\r\n" + b"".join(line.encode("cp1252") + b"\r\n" for line in lines))
    with open(os.path.join(out, "game.digest"), "w") as f:
        f.write(digest(game) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--out")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--digest")
    args = parser.parse_args()
    if args.digest:
        print(digest(args.digest))
        return
    if not args.program or not args.out:
        parser.error("--program and --out are needed to make a kit")
    make_kit(args.program, args.out, args.files)


if __name__ == "__main__":
    main()
