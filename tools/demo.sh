#!/usr/bin/env bash
# Makes the demo kit under BUILD/demo and starts the installer there. Without a display the
# window runs on a virtual display, and the whole road is driven through the real window:
# credits, readme, folder selection, installation, start, uninstallation, exit; a screenshot of
# each screen lands in BUILD/demo/screens/, and the game folder is checked after the
# installation and after the uninstallation.
#   VT2_DEMO_DIR=DIR       make the kit there instead of BUILD/demo
#   VT2_DEMO_SCRIPTED=1    drive the road on the display in $DISPLAY (the real-window test)
set -euo pipefail

BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
DEMO=${VT2_DEMO_DIR:-$BUILD/demo}
PROGRAM=$BUILD/app/program/vt2_qor

python3 "$ROOT/tools/make_demo_kit.py" --program "$PROGRAM" --out "$DEMO"

if [[ -n "${DISPLAY:-}" && -z "${VT2_DEMO_SCRIPTED:-}" ]]; then
  cd "$DEMO/installer"
  exec ./vt2_qor
fi

SCREENS=$DEMO/screens
mkdir -p "$SCREENS"
LAUNCHED=$DEMO/launched.log
: >"$LAUNCHED"

# No desktop on a virtual display: what the installer hands to the desktop is written down.
SHIM=$DEMO/shim
mkdir -p "$SHIM"
cat >"$SHIM/xdg-open" <<SHIM_EOF
#!/bin/sh
echo "\$(pwd) \$*" >>"$LAUNCHED"
SHIM_EOF
chmod +x "$SHIM/xdg-open"

XVFB=""
APP=""
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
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

(cd "$DEMO/installer" && PATH="$SHIM:$PATH" exec ./vt2_qor) &
APP=$!

TITLE="Veltragon 2 Qorvane"
MAIN=$(xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -1)
step=0
shot() {
  step=$((step + 1))
  sleep 0.4
  import -window root "$SCREENS/$(printf %02d $step)-$1.png"
  echo "screen: $SCREENS/$(printf %02d $step)-$1.png"
}
# Clicks the middle of a control given by its client rectangle.
click() {
  xdotool mousemove --window "$MAIN" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
# Waits for a box with this title and presses a key in it.
answer_box() {
  local box
  box=$(xdotool search --sync --onlyvisible --name "$1" | tail -1)
  shot "$2"
  xdotool windowfocus --sync "$box" key --clearmodifiers "$3" 2>/dev/null ||
    xdotool key --window "$box" "$3"
  sleep 0.3
}
PROGRAM_TITLE=$(basename "$PROGRAM")
PROGRAM_TITLE=${PROGRAM_TITLE%%.*}
PROGRAM_TITLE=${PROGRAM_TITLE:0:1}${PROGRAM_TITLE:1}

shot main
click 16 376 225 25                               # Das Team
answer_box "$PROGRAM_TITLE" credits Return
click 16 344 225 25                               # Readme lesen
click 16 280 225 25                               # VT2 Qorvane installieren
shot folder
click 192 56 217 25                               # Verzeichnis auswählen
CHOOSER=$(xdotool search --sync --onlyvisible --name "ffnen" | tail -1)
# The desktop's chooser where GTK is installed, the installer's own otherwise: in either, Ctrl+L
# goes to the field for a typed name, where the whole path of the game's vt2.exe is typed.
xdotool windowfocus --sync "$CHOOSER" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+l ctrl+a BackSpace
xdotool type --delay 5 "$DEMO/game/vt2.exe"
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
APP=""

echo "handed to the desktop:"
sed 's/^/  /' "$LAUNCHED"
BEFORE=$(cat "$DEMO/game.sha256")
AFTER=$(cd "$ROOT/tools" && python3 tree_digest.py "$DEMO/game")
if [[ "$BEFORE" == "$AFTER" ]]; then
  echo "demo: after install and uninstall the game folder is byte for byte as before"
else
  echo "demo: the game folder differs from before the installation" >&2
  exit 1
fi
