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

APP=""
source "$ROOT/tools/demo-road.sh"
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
  bash "$ROOT/tools/wine-prefix.sh" stop "$WINEPREFIX"
  road_stop_display
}
trap cleanup EXIT
road_display

(cd "$DEMO/installer" && exec "$WINE64" ./vt2_qor.exe) &
APP=$!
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
PROGRAM_TITLE=vt2_qor

click() {
  xdotool mousemove $((CLIENT_X + $1 + $3 / 2)) $((CLIENT_Y + $2 + $4 / 2)) click 1
  sleep 0.2
}
answer_box() {
  xdotool search --sync --onlyvisible --name "$1" >/dev/null
  shot "$2"
  xdotool key --clearmodifiers "$3"
  sleep 0.3
}
# The common dialog's file name field has the focus: the path is typed as drive Z:.
type_game_path() {
  xdotool search --sync --onlyvisible --name "ffnen" >/dev/null
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 5 "Z:${DEMO//\//\\}\\game\\vt2.exe"
}

road_drive
