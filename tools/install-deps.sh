#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the demo need,
# skipping those already present. Runs apt-get as root, or through sudo.
set -euo pipefail
packages=(
  cmake make g++ clang libclang-rt-14-dev        # build; clang for the fuzz targets
  libgtest-dev libgmock-dev libbenchmark-dev     # tests and benchmarks
  valgrind                                       # instructions per byte (bench/callgrind.sh)
  libfltk1.3-dev                                 # the real window
  zlib1g-dev libdeflate-dev python3              # test data and benchmark peers
  7zip libarchive-tools                          # archive makers and bsdtar for benchmarks
  xvfb xdotool x11-apps x11-utils imagemagick  # real-window tests and screenshots
)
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
