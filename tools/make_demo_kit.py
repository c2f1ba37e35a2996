#!/usr/bin/env python3
"""Makes the demo kit: an installer folder (the program, files.qor, vt2qor.zip, readme.htm) and a
game folder holding a release 1.05 vt2.exe and a few original data files.

Usage: make_demo_kit.py --program PATH --out DIR
"""
import argparse
import hashlib
import os
import shutil
import stat
import zipfile

RELEASE_SIZE = 2719775
MARKER_OFFSET = 2065840
RELEASE_MARKER = "Release".encode("utf-16-le")[:13]

# The game's original files, as they lie on disk: some named in another case than the manifest
# names them, one read-only as if copied from a CD.
ORIGINALS = {
    "DATA/MAPS/KARTE01.MAP": b"Originalkarte 1 von Veltragon 2\r\n" * 40,
    "Data/Text/dialoge.txt": "Dialoge des Hauptspiels, Fassung 1.05\r\n".encode("cp1252") * 25,
    "data/sounds/Intro.WAV": bytes(range(256)) * 16,
    "Data/Text/namen.txt": "Namen: Ardan, Belis, Corwen\r\n".encode("cp1252"),
}
READ_ONLY = {"Data/Text/namen.txt"}

# The add-on's files: manifest line (the member's name with '\' separators) and contents.
ADDON = [
    ("Data\\Maps\\karte01.map", b"Qorvane: die neue Karte 1\r\n" * 300, zipfile.ZIP_DEFLATED),
    ("Data\\Maps\\qorvane.map", ("Die Ebenen von Qorvane " * 2000).encode(), zipfile.ZIP_DEFLATED),
    ("Data\\Text\\dialoge.txt", "Neue Dialoge f\u00fcr Qorvane\r\n".encode("cp1252") * 200,
     zipfile.ZIP_DEFLATED),
    ("Data\\Text\\namen.txt", "Namen: Ardan, Belis, Corwen, Qorvane\r\n".encode("cp1252"),
     zipfile.ZIP_STORED),
    ("Data\\Sounds\\intro.wav", bytes((i * 7) & 0xFF for i in range(8192)), zipfile.ZIP_STORED),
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
    digest = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest.update(os.path.relpath(path, root).encode())
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    if os.path.exists(args.out):
        for folder, dirs, files in os.walk(args.out):
            for name in files:
                os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IWUSR)
        shutil.rmtree(args.out)
    installer = os.path.join(args.out, "installer")
    game = os.path.join(args.out, "game")
    os.makedirs(installer)
    os.makedirs(game)

    shutil.copy2(args.program, os.path.join(installer, "vt2_qor"))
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

    with open(os.path.join(args.out, "game.sha256"), "w") as f:
        f.write(tree_digest(game) + "\n")
    print(f"demo kit: {installer} (installer), {game} (game folder)")


if __name__ == "__main__":
    main()
