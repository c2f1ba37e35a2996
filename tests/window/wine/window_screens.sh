#!/usr/bin/env bash
# The Windows program's window under Wine, on the virtual display that xvfb-run gives: the
# in-process window tests (TESTS) at 96 DPI and the layout again at 192 DPI (Wine's LogPixels),
# and a second start of the program that brings the first one's window to the front instead of
# opening another. Screenshots of each screen land in BUILD/window-screens-wine/ as PNG files.
#   window_screens.sh BUILD TESTS
set -euo pipefail
BUILD=$(cd "$1" && pwd)
TESTS=$2
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
WINE64=/usr/lib/wine/wine64
SCREENS=$BUILD/window-screens-wine
rm -rf "$SCREENS"
mkdir -p "$SCREENS"

# A prefix of the test's own (the shared one runs without a display), from the build's template.
export WINEPREFIX=$BUILD/window-screens-wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
APP=""
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
  bash "$ROOT/tools/wine-prefix.sh" stop "$WINEPREFIX"
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
bash "$ROOT/tools/wine-prefix.sh" start "$WINEPREFIX" "$BUILD/wine/template"

VT2_SCREENS=$SCREENS "$WINE64" "$TESTS"

# One window: a second start of the same installer brings the first window to the front and
# ends; the first stays the only window.
KIT=$BUILD/window-screens-wine-kit
rm -rf "$KIT"
python3 "$ROOT/tools/make_demo_kit.py" --program "$BUILD/app/program/vt2_qor.exe" --out "$KIT" >/dev/null
TITLE="^Veltragon 2 Qorvane\$"
(cd "$KIT/installer" && exec "$WINE64" ./vt2_qor.exe) &
APP=$!
xdotool search --sync --onlyvisible --name "$TITLE" >/dev/null
start=$(date +%s)
(cd "$KIT/installer" && "$WINE64" ./vt2_qor.exe)
echo "the second start ended after $(($(date +%s) - start)) s"
sleep 0.5
windows=$(xdotool search --onlyvisible --name "$TITLE" | wc -l)
if [[ $windows != 1 ]]; then
  echo "window_screens: $windows windows after the second start, not one" >&2
  exit 1
fi
import -window root "$SCREENS/one-window.png"
kill "$APP" 2>/dev/null || true
wait "$APP" 2>/dev/null || true
APP=""
rm -rf "$KIT"

# 192 DPI: Wine takes the screen's DPI from LogPixels when a program starts.
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$WINE64" reg add "$key" /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
done
VT2_SCREENS=$SCREENS VT2_EXPECT_DPI=192 "$WINE64" "$TESTS" --gtest_filter='*Dpi*'

for bitmap in "$SCREENS"/*.bmp; do
  convert "$bitmap" "${bitmap%.bmp}.png"
  rm "$bitmap"
done
echo "screens: $(ls "$SCREENS" | paste -sd' ')"
