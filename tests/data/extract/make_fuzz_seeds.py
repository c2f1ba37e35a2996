#!/usr/bin/env python3
"""Writes the seeds of the extraction fuzz target into fuzz/corpus/extract/.

Each seed is one flag byte (bit 0: flattened paths) followed by a ZIP archive: members stored
and deflated, folder entries, a member whose CRC follows its data, names that would leave the
destination (one through a link behind an empty part, which the target found), and two archives made by other archivers (shrunk and imploded members).
Run from the repository root: python3 tests/data/extract/make_fuzz_seeds.py
"""
import io
import pathlib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[3]
OUT = ROOT / "fuzz" / "corpus" / "extract"


class Unseekable(io.RawIOBase):
    """A sink that cannot seek, so that zipfile writes CRC and sizes after the data."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def archive(members, descriptor=False):
    sink = Unseekable() if descriptor else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as zf:
        for name, content, method in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 17, 13, 45, 30))
            info.compress_type = method
            info.external_attr = 0x10 if name.endswith("/") else 0x20
            info.create_system = 0
            if descriptor:
                with zf.open(info, "w") as member:
                    member.write(content)
            else:
                zf.writestr(info, content)
    return bytes(sink.data if descriptor else sink.getvalue())


text = b"Veltragon 2 Qorvane " * 300
seeds = {
    "stored_and_deflated": (0, archive([("readme.txt", b"hello", zipfile.ZIP_STORED),
                                        ("data/maps/a.dat", text, zipfile.ZIP_DEFLATED)])),
    "folders_flattened": (1, archive([("docs/", b"", zipfile.ZIP_STORED),
                                      ("docs/readme.txt", text[:500], zipfile.ZIP_DEFLATED)])),
    "crc_after_data": (0, archive([("late.txt", text, zipfile.ZIP_DEFLATED)], descriptor=True)),
    "escaping_names": (0, archive([("../up.txt", b"up", zipfile.ZIP_STORED),
                                   ("/abs.txt", b"abs", zipfile.ZIP_STORED),
                                   ("C:/drive.txt", b"drive", zipfile.ZIP_STORED)])),
    # Found by the target: an empty and a "." part once hid the destination's link L from the
    # folder walk, and the member replaced the read-only file L leads to.
    "empty_part_through_link": (0, archive([(".//L/victim.txt", b"escaped", zipfile.ZIP_STORED),
                                            ("Sub//Deep/new.txt", b"escaped", zipfile.ZIP_STORED)])),
}
for fixture in ("SHRUNK.ZIP", "imploding-4Kdict-2trees.zip"):
    seeds["legacy_" + fixture.split(".")[0].replace("-", "_")] = (
        0, (ROOT / "tests" / "data" / "legacy" / fixture).read_bytes())

OUT.mkdir(parents=True, exist_ok=True)
for name, (flags, data) in seeds.items():
    (OUT / name).write_bytes(bytes([flags]) + data)
