#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the demo need,
# skipping those already present. Runs apt-get as root, or through sudo.
#   install-deps.sh            the Linux build, its tests, benchmarks and demo
#   install-deps.sh windows    also the Windows cross build and its tests under Wine
set -euo pipefail
packages=(
  cmake make g++ clang libclang-rt-14-dev        # build; clang for the fuzz targets
  libgtest-dev libgmock-dev libbenchmark-dev     # tests and benchmarks
  valgrind                                       # instructions per byte (bench/callgrind.sh)
  libfltk1.3-dev fonts-dejavu-extra              # the real window; the narrow face of its memo
  libxcursor-dev libxinerama-dev                 # X11 libraries that the static FLTK calls
  libgtk2.0-0                                    # the desktop's file chooser, loaded by FLTK
  zlib1g-dev libdeflate-dev python3              # test data and benchmark peers
  7zip libarchive-tools                          # archive makers and bsdtar for benchmarks
  strace                                         # system call counts (bench/syscalls.sh)
  xvfb xdotool x11-apps x11-utils imagemagick  # real-window tests and screenshots
  debootstrap                                    # the bare system the program is tried on
)
if [[ "${1:-}" == "windows" ]]; then
  packages+=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix  # the Windows programs
    googletest libz-mingw-w64-dev                        # GoogleTest (cross-built), zlib for tests
    wine64 wine fonts-wine                               # running them here
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Another install may be running at the same time (parallel builds on one machine): wait for
# dpkg's lock rather than failing.
lock=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
