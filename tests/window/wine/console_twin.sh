#!/usr/bin/env bash
# The console mode of the Windows program typed at a command prompt under Wine, as a user types
# it: "vt2_qor --install ..." finds the console twin vt2_qor.com before vt2_qor.exe, the prompt
# waits for it, its text arrives before the next command's, %errorlevel% and cmd's own exit code
# are the program's, and the console's output code page is what it was before. The prompt runs
# in a console (Wine makes one of the terminal that script(1) gives it); output to a pipe is
# UTF-8.
#   console_twin.sh BUILD PROBE     (in the Wine prefix of $WINEPREFIX)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
PROBE=$2
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
WINE64=/usr/lib/wine/wine64
WORK=$BUILD/console-twin
rm -rf "$WORK"
python3 "$ROOT/tools/make_demo_kit.py" --program "$BUILD/app/program/vt2_qor.exe" --out "$WORK" >/dev/null
cp "$BUILD/app/program/vt2_qor.com" "$PROBE" "$WORK/installer/"
probe=$(basename "$PROBE" .exe)
game="Z:${WORK//\//\\}\\game\\vt2.exe"

fail() {
  echo "console_twin: $*" >&2
  exit 1
}

cd "$WORK/installer"
# A console: script(1) gives Wine a terminal, of which it makes the console. Escape sequences of
# the console's drawing and the CRs are taken away; it draws a run of spaces by moving the
# cursor forward.
commands="$probe & vt2_qor --install $game & echo exit=%errorlevel% & $probe"
commands+=" & vt2_qor --install $game & echo exit=%errorlevel% & $probe"
commands+=" & vt2_qor --uninstall & echo exit=%errorlevel% & $probe"
script -qec "$WINE64 cmd /c \"$commands\"" /dev/null |
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g; s/ +$//' >console.txt
cat console.txt
expected_install=$(printf '%s\n' "Beginne Installation..." \
  "Entpacke Data\\Maps\\karte01.map..." "Entpacke Data\\Maps\\qorvane.map..." \
  "Entpacke Data\\Sounds\\intro.wav..." "Entpacke Data\\Text\\dialoge.txt..." \
  "Entpacke Data\\Text\\namen.txt..." "Entpacke Qorvane\\Kapitel\\kapitel1.txt..." \
  "Installation beendet." "exit=0")
# Each command's text comes before the prompt's next line: the prompt waited for it.
[[ "$(sed -n '/^Beginne Installation/,/^exit=/p' console.txt | head -9)" == "$expected_install" ]] ||
  fail "the installation's log does not stand before its exit code"
grep -q "^vt2_qor: VT2 Qorvane ist bereits installiert" console.txt ||
  fail "the second installation's refusal is missing"
[[ "$(grep -o '^exit=[0-9]*' console.txt | paste -sd' ')" == "exit=0 exit=1 exit=0" ]] ||
  fail "the exit codes are not 0, 1, 0"
# Through the console's wide-character interface the umlaut arrives whole (as UTF-8 on this
# terminal), whatever the code page.
grep -q "^L$(printf '\xc3\xb6')sche Z:" console.txt || fail "the uninstallation's log is not there"
grep -q "^Fertig\.$" console.txt || fail "the uninstallation's closing line is missing"
pages=$(grep -o 'console output code page [0-9]*' console.txt | sort -u)
[[ $(grep -c 'console output code page' console.txt) == 4 && $(wc -l <<<"$pages") == 1 ]] ||
  fail "the console's output code page changed: $(grep 'code page' console.txt | paste -sd' ')"

# cmd's own exit code is the program's; output to a pipe is UTF-8.
set +e
"$WINE64" cmd /c vt2_qor --uninstall >pipe.txt 2>&1
code=$?
set -e
[[ $code == 1 ]] || fail "cmd /c vt2_qor --uninstall ended with $code, not 1"
"$WINE64" cmd /c vt2_qor --install "$game" >/dev/null
"$WINE64" cmd /c vt2_qor --uninstall >pipe.txt
grep -q "^L$(printf '\xc3\xb6')sche Z:" pipe.txt || fail "a pipe does not get UTF-8"
[[ "$(cat "$WORK/game.sha256")" == "$(cd "$ROOT/tools" && python3 tree_digest.py "$WORK/game")" ]] ||
  fail "the game folder differs from before the installation"
# A run of 1,200 files, more lines than the log's first slots: every line reaches standard
# output, the closing line last.
python3 - "$WORK/installer" <<'PY'
import os, sys, zipfile
folder = sys.argv[1]
names = [f"Daten{i % 10}\\f{i}.dat" for i in range(1200)]
with zipfile.ZipFile(os.path.join(folder, "vt2qor.zip"), "w") as archive:
    for name in names:
        archive.writestr(name.replace("\\", "/"), "add-on")
with open(os.path.join(folder, "files.qor"), "w", newline="") as manifest:
    manifest.write("100000\r\n" + "".join(name + "\r\n" for name in names))
PY
"$WINE64" cmd /c vt2_qor --install "$game" | tr -d '\r' >long.txt
[[ $(grep -c . long.txt) == 1202 && $(tail -1 long.txt) == "Installation beendet." ]] ||
  fail "the 1,200-file installation's output ends with \"$(tail -1 long.txt)\" after $(grep -c . long.txt) lines"
"$WINE64" cmd /c vt2_qor --uninstall | tr -d '\r' >long.txt
[[ $(tail -1 long.txt) == "Fertig." ]] || fail "the 1,200-file uninstallation's output does not end with Fertig."
echo "console_twin: the prompt waits, prints, returns 0/1/0, keeps $pages; 1,200 lines end with their closing lines"
