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

APP=""
source "$ROOT/tools/demo-road.sh"
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
  road_stop_display
}
trap cleanup EXIT
road_display

(cd "$DEMO/installer" && PATH="$SHIM:$PATH" exec ./vt2_qor) &
APP=$!
MAIN=$(xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -1)
PROGRAM_TITLE=vt2_qor

click() {
  xdotool mousemove --window "$MAIN" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
answer_box() {
  local box
  box=$(xdotool search --sync --onlyvisible --name "$1" | tail -1)
  shot "$2"
  xdotool windowfocus --sync "$box" key --clearmodifiers "$3" 2>/dev/null ||
    xdotool key --window "$box" "$3"
  sleep 0.3
}
# The desktop's chooser where GTK is installed, the installer's own otherwise: in either, Ctrl+L
# goes to the field for a typed name.
type_game_path() {
  local chooser
  chooser=$(xdotool search --sync --onlyvisible --name "ffnen" | tail -1)
  xdotool windowfocus --sync "$chooser" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+l ctrl+a BackSpace
  xdotool type --delay 5 "$DEMO/game/vt2.exe"
}

road_drive
echo "handed to the desktop:"
sed 's/^/  /' "$LAUNCHED"
