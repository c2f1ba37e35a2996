# The demo's road through the real window, shared by tools/demo.sh (the Linux program) and
# tools/demo-windows.sh (the Windows program under Wine); sourced by them, not run. The caller
# sets ROOT (the source tree), DEMO (the kit made by tools/make_demo_kit.py), APP (the program's
# process, once started) and these, which differ between the two:
#   click X Y W H     clicks the middle of a control given by its client rectangle
#   answer_box TITLE NAME KEY
#                     waits for a box whose title matches TITLE, takes its screenshot as NAME
#                     and presses KEY in it
#   type_game_path    in the open file chooser, types the whole path of the game's vt2.exe
#   PROGRAM_TITLE     the title of the program's boxes
# road_display starts a virtual display when there is none; road_stop_display ends it. Screenshots
# go to SCREENS (default DEMO/screens).

SCREENS=${SCREENS:-$DEMO/screens}
mkdir -p "$SCREENS"
TITLE="Veltragon 2 Qorvane"
XVFB=""

road_display() {
  if [[ -z "${DISPLAY:-}" ]]; then
    local number=97
    while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
    Xvfb ":$number" -screen 0 1024x768x24 -br -nolisten tcp >/dev/null 2>&1 &
    XVFB=$!
    export DISPLAY=":$number"
  fi
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

road_stop_display() {
  [[ -n "$XVFB" ]] && kill "$XVFB" 2>/dev/null || true
}

step=0
shot() {
  step=$((step + 1))
  sleep 0.4
  import -window root "$SCREENS/$(printf %02d $step)-$1.png"
  echo "screen: $SCREENS/$(printf %02d $step)-$1.png"
}

# Credits, readme, folder selection, installation (the game folder checked), start,
# uninstallation, exit; then the game folder must be byte for byte as before.
road_drive() {
  shot main
  click 16 376 225 25                             # Das Team
  answer_box "^$PROGRAM_TITLE\$" credits Return
  click 16 344 225 25                             # Readme lesen
  click 16 280 225 25                             # VT2 Qorvane installieren
  shot folder
  click 192 56 217 25                             # Verzeichnis auswählen
  type_game_path
  shot file-dialog
  xdotool key --clearmodifiers Return
  sleep 0.5
  shot folder-chosen
  click 192 88 217 25                             # Installation beginnen
  sleep 1
  shot installed
  python3 "$ROOT/tools/make_demo_kit.py" --check-installed "$DEMO"
  click 288 408 75 25                             # OK
  shot main-installed
  click 16 312 225 25                             # VT2 Qorvane starten
  click 16 408 225 25                             # VT2 Qorvane deinstallieren
  answer_box "^Best" confirm-uninstall Return
  sleep 1
  shot uninstalled
  click 288 408 75 25                             # OK
  shot main-again
  click 16 440 225 25                             # Beenden
  for _ in $(seq 50); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$APP" 2>/dev/null; then
    echo "demo: the installer did not end after Beenden" >&2
    return 1
  fi
  wait "$APP" || {
    echo "demo: the installer ended with an error" >&2
    return 1
  }
  APP=""

  road_game_as_before
}

# Fails unless the game folder is byte for byte what it was before the installation.
road_game_as_before() {
  local before after
  before=$(cat "$DEMO/game.sha256")
  after=$(cd "$ROOT/tools" && python3 tree_digest.py "$DEMO/game")
  if [[ "$before" != "$after" ]]; then
    echo "demo: the game folder differs from before the installation" >&2
    return 1
  fi
  echo "demo: after install and uninstall the game folder is byte for byte as before"
}
