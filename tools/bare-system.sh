#!/usr/bin/env bash
# The Linux programs on a bare system: a minimal Debian root (debootstrap --variant=minbase) with
# glibc and the X11 client libraries a desktop has, and without the C++ runtime. The kit tool
# makes a kit there from the demo's add-on files; the installer's console mode installs it into
# the demo's game folder and uninstalls it, the game folder checked after each (byte for byte as
# before at the end); and the installer's window opens there on a virtual display and closes
# with "Beenden" (a screenshot in BUILD/bare-system/screens/). Needs root (debootstrap, chroot).
# Shares the demo's virtual display, screenshots and game-folder check (tools/demo-road.sh).
#   bare-system.sh BUILD WINDOWS_PROGRAM [WINDOWS_32_PROGRAM]
#   VT2_BARE_CACHE=DIR    where the root is kept between runs (default /var/cache/vt2qor-bare),
#                         one root per suite, mirror and package list
#   VT2_BARE_MIRROR=URL   the Debian mirror (default: the one this machine's apt uses)
# Exit code 77 (skipped) when not run as root.
set -euo pipefail

BUILD=$(cd "$1" && pwd)
WINDOWS_PROGRAM=$2
WINDOWS_32_PROGRAM=${3:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM=$BUILD/app/program/vt2_qor
KIT_TOOL=$BUILD/app/program/vt2_qorkit

python3 "$ROOT/tools/self_contained.py" "$PROGRAM" "$KIT_TOOL"
if [[ $(id -u) -ne 0 ]]; then
  echo "bare-system: debootstrap and chroot need root; skipped"
  exit 77
fi
if [[ ! -f "$WINDOWS_PROGRAM" ]]; then
  echo "bare-system: the Windows program $WINDOWS_PROGRAM is missing (make windows)" >&2
  exit 1
fi

# --- The root, made once and kept. ---
SUITE=bookworm
mirror_of_host() {
  local sources
  for sources in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [[ -r "$sources" ]] || continue
    sed -n -e 's/^URIs: *//p' \
      -e 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\([^ ]*\) .*/\2/p' "$sources"
  done | grep -v security | head -1 || true
}
MIRROR=${VT2_BARE_MIRROR:-$(mirror_of_host)}
MIRROR=${MIRROR:-http://deb.debian.org/debian}
PACKAGES=libx11-6,libxext6,libxft2,libfontconfig1,libfreetype6,libxrender1,libxcursor1,libxfixes3,libxinerama1
CACHE=${VT2_BARE_CACHE:-/var/cache/vt2qor-bare}
KEY=$(printf '%s\n' "$SUITE" "$MIRROR" "$PACKAGES" "without libstdc++6" | sha256sum | cut -c1-16)
SYSROOT=$CACHE/$SUITE-$KEY
mkdir -p "$CACHE"
(
  flock 9
  if [[ ! -f "$SYSROOT/.vt2-complete" ]]; then
    echo "bare-system: making $SYSROOT (debootstrap --variant=minbase $SUITE from $MIRROR)"
    rm -rf "$SYSROOT" "$SYSROOT.new"
    if ! debootstrap --variant=minbase --include="$PACKAGES" "$SUITE" "$SYSROOT.new" "$MIRROR" \
      >"$CACHE/debootstrap.log" 2>&1; then
      tail -20 "$CACHE/debootstrap.log" >&2
      exit 1
    fi
    # apt brings the C++ runtime; the programs must not need it, so the root goes without.
    dpkg --root="$SYSROOT.new" --force-depends --purge libstdc++6 >>"$CACHE/debootstrap.log" 2>&1
    touch "$SYSROOT.new/.vt2-complete"
    mv "$SYSROOT.new" "$SYSROOT"
  fi
) 9>"$CACHE/lock"
if compgen -G "$SYSROOT/usr/lib/*/libstdc++.so*" >/dev/null; then
  echo "bare-system: $SYSROOT holds a C++ runtime" >&2
  exit 1
fi
echo "bare-system: root $SYSROOT ($(chroot "$SYSROOT" /usr/bin/getconf GNU_LIBC_VERSION))"

# --- This run's folder inside the root. ---
INSIDE=/vt2-bare.$$
WORK=$SYSROOT$INSIDE
DEMO=$WORK/demo
SCREENS=$BUILD/bare-system/screens
source "$ROOT/tools/demo-road.sh"
APP=""
cleanup() {
  [[ -n "$APP" ]] && kill "$APP" 2>/dev/null || true
  road_stop_display
  chmod -R u+w "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/tool"
# The kit tool as an add-on author has it: the programs that go into every kit beside it.
cp "$KIT_TOOL" "$PROGRAM" "$WORK/tool/"
cp "$WINDOWS_PROGRAM" "$WORK/tool/vt2_qor.exe"
[[ -n "$WINDOWS_32_PROGRAM" && -f "$WINDOWS_32_PROGRAM" ]] &&
  cp "$WINDOWS_32_PROGRAM" "$WORK/tool/vt2_qor32.exe"
python3 "$ROOT/tools/make_demo_kit.py" --program "$PROGRAM" --out "$WORK/demo" --source >/dev/null
rm -rf "$WORK/demo/installer"

# A command inside the root, with its own /proc (the programs find their folder through
# /proc/self/exe) in a mount namespace that ends with it, and an environment of its own.
INSIDE_RUN=(unshare --mount --propagation private sh -c 'mount -t proc proc "$0/proc" && exec "$@"'
  "$SYSROOT" chroot "$SYSROOT" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8)
inside() { "${INSIDE_RUN[@]}" "$@"; }

inside "$INSIDE/tool/vt2_qorkit" make "$INSIDE/demo/source" "$INSIDE/demo/installer"
for program in vt2_qor vt2_qor.exe; do
  [[ -f "$WORK/demo/installer/$program" ]] || {
    echo "bare-system: the kit lacks $program" >&2
    exit 1
  }
done

# --- The console mode: install, uninstall. ---
inside sh -c "cd $INSIDE/demo/installer && ./vt2_qor --install $INSIDE/demo/game/vt2.exe"
python3 "$ROOT/tools/make_demo_kit.py" --check-installed "$WORK/demo"
inside sh -c "cd $INSIDE/demo/installer && ./vt2_qor --uninstall"
road_game_as_before

# --- The window. ---
unset DISPLAY
road_display
"${INSIDE_RUN[@]}" DISPLAY="$DISPLAY" sh -c "cd $INSIDE/demo/installer && exec ./vt2_qor" &
APP=$!
if ! MAIN=$(timeout 30 xdotool search --sync --onlyvisible --name '^Veltragon 2 Qorvane$' |
  head -1) || [[ -z "$MAIN" ]]; then
  echo "bare-system: the installer's window did not open" >&2
  exit 1
fi
shot main
xdotool mousemove --window "$MAIN" $((16 + 225 / 2)) $((440 + 25 / 2)) click 1   # Beenden
for _ in $(seq 50); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
if ! wait "$APP"; then
  echo "bare-system: the installer did not end well after Beenden" >&2
  exit 1
fi
APP=""
echo "bare-system: the window opened and closed with Beenden"
