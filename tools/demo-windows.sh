#!/usr/bin/env bash
# The Windows program under Wine: makes the demo kit under BUILD/demo (BUILD is the Windows build,
# build-win64) and starts vt2_qor.exe there in a fresh Wine prefix. Without a display the window
# runs on a virtual display and the whole road is driven through it: credits, readme, folder
# selection (the common dialog, answered with a typed path), installation, start,
# uninstallation, exit; a screenshot of each screen lands in BUILD/demo/screens/, and the game
# folder is checked after the installation and after the uninstallation.
#   VT2_DEMO_DIR=DIR       make the kit there instead of BUILD/demo
#   VT2_DEMO_SCRIPTED=1    drive the road on the display in $DISPLAY (the window test)
set -euo pipefail

BUILD=${1:-build-win64}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
DEMO=${VT2_DEMO_DIR:-$BUILD/demo}
PROGRAM=$BUILD/app/program/vt2_qor.exe
WINE64=/usr/lib/wine/wine64

python3 "$ROOT/tools/make_demo_kit.py" --program "$PROGRAM" --out "$DEMO"

# A prefix of the kit's own, with its own server (the test programs' prefix runs without a
# display), copied from the build's template.
export WINEPREFIX=$DEMO/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash "$ROOT/tools/wine-prefix.sh" start "$WINEPREFIX" "$BUILD/wine/template"

if [[ -n "${DISPLAY:-}" && -z "${VT2_DEMO_SCRIPTED:-}" ]]; then
  cd "$DEMO/installer"
  "$WINE64" ./vt2_qor.exe || true
  bash "$ROOT/tools/wine-prefix.sh" stop "$WINEPREFIX"
  exit 0
fi

SCREENS=$DEMO/screens
mkdir -p "$SCREENS"

XVFB=""
APP=""
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
  bash "$ROOT/tools/wine-prefix.sh" stop "$WINEPREFIX"
  [[ -n "$XVFB" ]] && kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  number=97
  while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1024x768x24 -br -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  export DISPLAY=":$number"
fi
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$DEMO/installer" && exec "$WINE64" ./vt2_qor.exe) &
APP=$!

TITLE="Veltragon 2 Qorvane"
CLIENT_WIDTH=657
CLIENT_HEIGHT=498
MAIN=$(xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -1)
# Wine draws the frame of an unmanaged window inside its X window: the client area lies inside
# the borders, below the caption.
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
BORDER=$(((WIDTH - CLIENT_WIDTH) / 2))
CLIENT_X=$((X + BORDER))
CLIENT_Y=$((Y + HEIGHT - CLIENT_HEIGHT - BORDER))
echo "window at $X,$Y, $WIDTH x $HEIGHT; client area at $CLIENT_X,$CLIENT_Y"

step=0
shot() {
  step=$((step + 1))
  sleep 0.4
  import -window root "$SCREENS/$(printf %02d $step)-$1.png"
  echo "screen: $SCREENS/$(printf %02d $step)-$1.png"
}
# Clicks the middle of a control given by its client rectangle.
click() {
  xdotool mousemove $((CLIENT_X + $1 + $3 / 2)) $((CLIENT_Y + $2 + $4 / 2)) click 1
  sleep 0.2
}
# Waits for a window with this title and presses a key in it.
answer_box() {
  xdotool search --sync --onlyvisible --name "$1" >/dev/null
  shot "$2"
  xdotool key --clearmodifiers "$3"
  sleep 0.3
}
PROGRAM_TITLE=vt2_qor

shot main
click 16 376 225 25                               # Das Team
answer_box "^$PROGRAM_TITLE\$" credits Return
click 16 344 225 25                               # Readme lesen
click 16 280 225 25                               # VT2 Qorvane installieren
shot folder
click 192 56 217 25                               # Verzeichnis auswählen
xdotool search --sync --onlyvisible --name "ffnen" >/dev/null
sleep 0.5
# The file name field has the focus: type the whole path of the game's vt2.exe, as drive Z:.
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 5 "Z:${DEMO//\//\\}\\game\\vt2.exe"
shot file-dialog
xdotool key --clearmodifiers Return
sleep 0.5
shot folder-chosen
click 192 88 217 25                               # Installation beginnen
sleep 1
shot installed
python3 "$ROOT/tools/make_demo_kit.py" --check-installed "$DEMO"
click 288 408 75 25                               # OK
shot main-installed
click 16 312 225 25                               # VT2 Qorvane starten
click 16 408 225 25                               # VT2 Qorvane deinstallieren
answer_box "^Best" confirm-uninstall Return
sleep 1
shot uninstalled
click 288 408 75 25                               # OK
shot main-again
click 16 440 225 25                               # Beenden
for _ in $(seq 50); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP" 2>/dev/null; then
  echo "demo: the installer did not end after Beenden" >&2
  exit 1
fi
wait "$APP" || {
  echo "demo: the installer ended with an error" >&2
  exit 1
}
APP=""

BEFORE=$(cat "$DEMO/game.sha256")
AFTER=$(cd "$ROOT/tools" && python3 tree_digest.py "$DEMO/game")
if [[ "$BEFORE" == "$AFTER" ]]; then
  echo "demo: after install and uninstall the game folder is byte for byte as before"
else
  echo "demo: the game folder differs from before the installation" >&2
  exit 1
fi
