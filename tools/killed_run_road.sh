#!/usr/bin/env bash
# The real program killed in the middle of an installation, then uninstalled through its window:
# for each of a few moments (how many of the add-on's files are written by then), the
# installation is started through the real window on a kit of 6,000 files and the program is
# killed with SIGKILL; a new program then says at its start that the run was cut short and
# offers the uninstallation, which is taken (screenshot offer-N.png), and the game folder
# must be as before the installation (files, contents, read-only attributes, write times,
# folders). Needs a display (the real-window test runs it under xvfb-run).
#   killed_run_road.sh BUILD
#   VT2_KILL_DIR=DIR   make the kit there instead of BUILD/window-killed
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${VT2_KILL_DIR:-$BUILD/window-killed}
PROGRAM=$BUILD/app/program/vt2_qor
TITLE="Veltragon 2 Qorvane"
# Two lines in three are new files of the add-on. The kit is large enough that the last moment,
# in the second batch of lines, comes well before the installation ends however fast it runs.
KIT_FILES=6000
NEW_FILES=$((KIT_FILES - (KIT_FILES + 2) / 3))
: "${DISPLAY:?killed_run_road.sh needs a display}"

APP=""
cleanup() { [[ -n "$APP" ]] && kill -9 "$APP" 2>/dev/null || true; }
trap cleanup EXIT

start_program() {
  (cd "$WORK/installer" && PATH="$WORK/shim:$PATH" exec ./vt2_qor) &
  APP=$!
  MAIN=$(xdotool search --sync --onlyvisible --name "^$TITLE\$" | head -1)
  sleep 0.3
}
# Clicks the middle of a control given by its client rectangle.
click() {
  xdotool mousemove --window "$MAIN" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
added_files() {
  find "$WORK/game/Qorvane" -type f 2>/dev/null | wc -l
}
wait_for() {  # seconds, condition
  local limit=$(($1 * 20))
  shift
  for _ in $(seq "$limit"); do
    if eval "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

failures=0
for moment in ${VT2_KILL_MOMENTS:-1 700 1800}; do
  python3 "$ROOT/tools/killed_kit.py" --program "$PROGRAM" --out "$WORK" --files "$KIT_FILES" >/dev/null
  mkdir -p "$WORK/shim"
  printf '#!/bin/sh\n' >"$WORK/shim/xdg-open"
  chmod +x "$WORK/shim/xdg-open"

  start_program
  click 16 280 225 25                           # VT2 Qorvane installieren
  click 192 56 217 25                           # Verzeichnis auswählen
  CHOOSER=$(xdotool search --sync --onlyvisible --name "ffnen" | tail -1)
  sleep 0.3
  xdotool mousemove --window "$CHOOSER" 260 278 click 1
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 5 "$WORK/game/vt2.exe"
  xdotool key --clearmodifiers Return
  sleep 0.5
  click 192 88 217 25                           # Installation beginnen
  if ! wait_for 120 '[[ $(added_files) -ge $moment ]]'; then
    echo "killed run: the installation never wrote $moment files" >&2
    exit 1
  fi
  kill -9 "$APP"
  wait "$APP" 2>/dev/null || true
  APP=""
  written=$(added_files)
  if [[ ! -f "$WORK/installer/vt2qor.ini" || $written -ge $NEW_FILES ]]; then
    echo "killed run: the kill at $moment files came after the installation ended" >&2
    exit 1
  fi

  # The new start says that the run was cut short and offers the uninstallation: "&Ja".
  start_program
  BOX=$(xdotool search --sync --onlyvisible --name "^Best" | tail -1)
  import -window "$BOX" "$WORK/offer-$moment.png" 2>/dev/null || true
  xdotool windowfocus --sync "$BOX" key --clearmodifiers Return 2>/dev/null ||
    xdotool key --window "$BOX" Return
  if ! wait_for 120 '[[ ! -e "$WORK/installer/vt2qor.ini" ]]'; then
    echo "killed run: the uninstallation after the kill at $moment files did not end" >&2
    exit 1
  fi
  # The window catches up once the run's handler has returned; a click before that does nothing
  # where the button is not shown yet, so both are tried again.
  for _ in $(seq 10); do
    click 288 408 75 25                         # OK
    sleep 0.5
    click 16 440 225 25                         # Beenden
    wait_for 2 '! kill -0 "$APP" 2>/dev/null' && break
  done
  if kill -0 "$APP" 2>/dev/null; then
    import -window root "$WORK/no-end.png" 2>/dev/null || true
    echo "killed run: no end after Beenden (screen in $WORK/no-end.png)" >&2
    exit 1
  fi
  APP=""

  before=$(cat "$WORK/game.digest")
  after=$(cd "$ROOT/tools" && python3 killed_kit.py --digest "$WORK/game")
  if [[ "$before" == "$after" ]]; then
    echo "killed run: killed with $written of $NEW_FILES new files written; after the uninstallation the game folder is as before"
  else
    echo "killed run: killed with $written new files written; the game folder differs after the uninstallation" >&2
    failures=$((failures + 1))
  fi
done
exit "$failures"
