#!/usr/bin/env python3
"""Checks what a Linux program asks of the system it runs on: the shared libraries it names
(glibc's own, and the X11 client libraries that every X11 or XWayland desktop has) and the
newest glibc symbol version it needs (at most 2.35, the glibc of Ubuntu 22.04). The C++ runtime
and libgcc must be linked in: no symbol of theirs is needed from the system.

Usage: self_contained.py PROGRAM...   prints what each program needs; exit 1 on any fault
"""
import re
import subprocess
import sys

NEWEST_GLIBC = (2, 35)
GLIBC = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libdl.so.2", "libpthread.so.0",
         "librt.so.1"}
X11_CLIENT = {"libX11.so.6", "libXext.so.6", "libXft.so.2", "libfontconfig.so.1",
              "libfreetype.so.6", "libXrender.so.1", "libXcursor.so.1", "libXfixes.so.3",
              "libXinerama.so.1"}


def objdump(option, program):
    return subprocess.run(["objdump", option, program], check=True, capture_output=True,
                          text=True).stdout


def check(program):
    faults = []
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", objdump("-p", program), re.M)
    for library in needed:
        if library not in GLIBC | X11_CLIENT:
            faults.append(f"needs {library}, which a desktop may lack")
    versions = set(re.findall(r"\(([A-Z]+)_([0-9.]+)\)", objdump("-T", program)))
    glibc = [tuple(int(part) for part in number.split(".")) for name, number in versions
             if name == "GLIBC"]
    newest = max(glibc, default=(0, 0))
    if newest > NEWEST_GLIBC:
        symbols = sorted(set(re.findall(r"\(GLIBC_" + ".".join(map(str, newest)) + r"\)\s+(\S+)",
                                        objdump("-T", program))))
        faults.append(f"needs glibc {'.'.join(map(str, newest))} ({', '.join(symbols)}); "
                      f"at most {'.'.join(map(str, NEWEST_GLIBC))} is allowed")
    for name, number in sorted(versions):
        if name in ("GLIBCXX", "CXXABI", "GCC"):
            faults.append(f"needs {name}_{number} from the system's C++ runtime or libgcc")
    print(f"{program}: glibc {'.'.join(map(str, newest))} or later; "
          f"shared libraries {' '.join(needed)}")
    for fault in faults:
        print(f"fault: {program}: {fault}")
    return not faults


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    results = [check(program) for program in sys.argv[1:]]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
