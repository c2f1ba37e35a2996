#!/usr/bin/env python3
"""Makes the demo kit: an installer folder (the program under its own file name, files.qor, vt2qor.zip, readme.htm) and a
game folder holding a release 1.05 vt2.exe and a few original data files.

Usage: make_demo_kit.py --program PATH --out DIR [--source]
       (--source also writes DIR/source, the add-on's files and readme.htm as the kit tool takes
       them)
       make_demo_kit.py --check-installed DIR   (checks the kit in DIR after an installation)
"""
import sys
import argparse
import hashlib
import os
import shutil
import stat
import zipfile

RELEASE_SIZE = 2719775
MARKER_OFFSET = 2065840
RELEASE_MARKER = "Release".encode("utf-16-le")[:13]

# The game's original files, as they lie on disk: in folders and under names spelled in another
# case than the manifest spells them, one read-only as if copied from a CD.
ORIGINALS = {
    "DATA/MAPS/KARTE01.MAP": b"Originalkarte 1 von Veltragon 2\r\n" * 40,
    "DATA/Text/dialoge.txt": "Dialoge des Hauptspiels, Fassung 1.05\r\n".encode("cp1252") * 25,
    "DATA/sounds/Intro.WAV": bytes(range(256)) * 16,
    "DATA/Text/namen.txt": "Namen: Ardan, Belis, Corwen\r\n".encode("cp1252"),
}
READ_ONLY = {"DATA/Text/namen.txt"}

# The add-on's files: manifest line (the member's name with '\' separators) and contents, in the
# order the kit tool sorts them (without regard to case).
ADDON = [
    ("Data\\Maps\\karte01.map", b"Qorvane: die neue Karte 1\r\n" * 300, zipfile.ZIP_DEFLATED),
    ("Data\\Maps\\qorvane.map", ("Die Ebenen von Qorvane " * 2000).encode(), zipfile.ZIP_DEFLATED),
    ("Data\\Sounds\\intro.wav", bytes((i * 7) & 0xFF for i in range(8192)), zipfile.ZIP_STORED),
    ("Data\\Text\\dialoge.txt", "Neue Dialoge f\u00fcr Qorvane\r\n".encode("cp1252") * 200,
     zipfile.ZIP_DEFLATED),
    ("Data\\Text\\namen.txt", "Namen: Ardan, Belis, Corwen, Qorvane\r\n".encode("cp1252"),
     zipfile.ZIP_STORED),
    ("Qorvane\\Kapitel\\kapitel1.txt", "Kapitel 1: Der Ruf aus Qorvane\r\n".encode() * 50,
     zipfile.ZIP_DEFLATED),
]

README = """<!DOCTYPE html>
<html lang="de"><head><meta charset="windows-1252"><title>VT2 Qorvane</title></head>
<body style="background:#120812;color:#e8d8b0;font-family:sans-serif">
<h1>Veltragon 2: Qorvane</h1>
<p>Qorvane erweitert Veltragon 2 (Version 1.05) um neue Karten, Dialoge und ein eigenes Kapitel.</p>
<p>Zur Installation w&auml;hle im Installationsprogramm die vt2.exe aus deinem VT2-Verzeichnis.
Die ersetzten Originaldateien werden im Ordner qorbackup aufbewahrt und bei der Deinstallation
wiederhergestellt.</p>
</body></html>
"""


def make_release_executable(path):
    data = bytearray(RELEASE_SIZE)
    data[0:2] = b"MZ"
    data[MARKER_OFFSET:MARKER_OFFSET + len(RELEASE_MARKER)] = RELEASE_MARKER
    with open(path, "wb") as f:
        f.write(data)


def tree_digest(root):
    """One digest over every file's contents and relative name, letter case included: a
    restored original comes back under its own name."""
    entries = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                entries.append((os.path.relpath(path, root), hashlib.sha256(f.read()).digest()))
    digest = hashlib.sha256()
    for name, contents in sorted(entries):
        digest.update(name.encode() + b"\0" + contents)
    return digest.hexdigest()


def find_ignoring_case(root, relative):
    """The file at the Windows-style relative path under root, matching each name without case."""
    path = root
    for part in relative.split("\\"):
        if not os.path.isdir(path):
            return None
        names = {name.lower(): name for name in os.listdir(path)}
        if part.lower() not in names:
            return None
        path = os.path.join(path, names[part.lower()])
    return path


def check_installed(kit):
    """Fails unless the game folder holds the add-on, the backup tree the originals and the
    install record their manifest lines."""
    game = os.path.join(kit, "game")
    problems = []
    for name, data, _ in ADDON:
        path = find_ignoring_case(game, name)
        if path is None or open(path, "rb").read() != data:
            problems.append(f"add-on file {name} missing or wrong")
    replaced = []
    for original, data in ORIGINALS.items():
        line = next(name for name, _, _ in ADDON if name.lower() == original.replace("/", "\\").lower())
        replaced.append(line)
        path = find_ignoring_case(os.path.join(game, "qorbackup"), line)
        if path is None or open(path, "rb").read() != data:
            problems.append(f"original {original} missing from the backup tree")
    record = open(os.path.join(kit, "installer", "vt2qor.ini"), "rb").read().decode("cp1252")
    lines = record.split("\r\n")
    expected = [name for name, _, _ in ADDON if name in replaced]
    if not lines[0].replace("\\", "/").endswith("/game") or lines[1:-1] != expected:
        problems.append(f"install record reads {lines!r}")
    if problems:
        sys.exit("after the installation: " + "; ".join(problems))
    print("demo: after the installation the game folder holds the add-on, the backup tree the "
          "originals and the record their names")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--out")
    parser.add_argument("--source", action="store_true")
    parser.add_argument("--check-installed")
    args = parser.parse_args()
    if args.check_installed:
        check_installed(args.check_installed)
        return
    if not args.program or not args.out:
        parser.error("--program and --out are needed to make a kit")

    if os.path.exists(args.out):
        for folder, dirs, files in os.walk(args.out):
            for name in files:
                os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IWUSR)
        shutil.rmtree(args.out)
    installer = os.path.join(args.out, "installer")
    game = os.path.join(args.out, "game")
    os.makedirs(installer)
    os.makedirs(game)

    shutil.copy2(args.program, os.path.join(installer, os.path.basename(args.program)))
    needed = sum(len(data) for _, data, _ in ADDON) + 65536
    with open(os.path.join(installer, "files.qor"), "wb") as f:
        f.write(f"{needed}\r\n".encode())
        f.write(b"".join(name.encode("cp1252") + b"\r\n" for name, _, _ in ADDON))
    with zipfile.ZipFile(os.path.join(installer, "vt2qor.zip"), "w") as archive:
        for name, data, method in ADDON:
            archive.writestr(zipfile.ZipInfo(name.replace("\\", "/"), (2026, 12, 16, 12, 0, 0)),
                             data, compress_type=method)
    with open(os.path.join(installer, "readme.htm"), "w", encoding="cp1252") as f:
        f.write(README)

    make_release_executable(os.path.join(game, "vt2.exe"))
    for name, data in ORIGINALS.items():
        path = os.path.join(game, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if name in READ_ONLY:
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

    if args.source:
        source = os.path.join(args.out, "source")
        for name, data, _ in ADDON:
            path = os.path.join(source, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(source, "readme.htm"), "w", encoding="cp1252") as f:
            f.write(README)

    with open(os.path.join(args.out, "game.sha256"), "w") as f:
        f.write(tree_digest(game) + "\n")
    print(f"demo kit: {installer} (installer), {game} (game folder)")


if __name__ == "__main__":
    main()
