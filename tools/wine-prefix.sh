#!/usr/bin/env bash
# A fresh Wine prefix for the Windows program and its tests, and a Wine server kept running in it.
#   wine-prefix.sh start PREFIX [TEMPLATE]   copies TEMPLATE (PREFIX/../template by default) to
#                                            PREFIX, making the template first when it is
#                                            missing, and starts a persistent server for PREFIX
#   wine-prefix.sh stop PREFIX               ends that server
# The template is a prefix made by wineboot once, with Wine's own fonts copied in (Wine looks for
# them where Debian does not put them) and windows left unmanaged: without a window manager,
# managed windows make every dialog wait about two seconds before it closes.
set -euo pipefail
WINE64=/usr/lib/wine/wine64
action=$1
PREFIX=$(realpath -m "$2")
TEMPLATE=$(realpath -m "${3:-$(dirname "$PREFIX")/template}")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

make_template() {
  rm -rf "$TEMPLATE" "$TEMPLATE.new"
  mkdir -p "$TEMPLATE.new"
  export WINEPREFIX="$TEMPLATE.new"
  "$WINE64" wineboot -i >/dev/null 2>&1
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
  mv "$TEMPLATE.new" "$TEMPLATE"
}

case "$action" in
  start)
    [[ -f "$TEMPLATE/system.reg" ]] || make_template
    export WINEPREFIX="$PREFIX"
    wineserver -k 2>/dev/null || true
    rm -rf "$PREFIX"
    cp -a "$TEMPLATE" "$PREFIX"
    # Detached from our output, which would otherwise stay open while the server runs; so are
    # the prefix's services, started here rather than by the first test program, whose output
    # they would hold open to the end.
    wineserver -p </dev/null >/dev/null 2>&1
    "$WINE64" wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
