#!/usr/bin/env bash
# Installs the Debian packages the build needs: as root with apt-get, otherwise prints the line.
# A package named name:arch is of another architecture and installs beside the native one.
set -euo pipefail
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libopencv-core-dev
          octave liboctave-dev "$@")
# The library finds a lost target again by features matched under a homography.
packages+=(libopencv-features2d-dev libopencv-calib3d-dev)
# tracker-track reads images and videos, draws, and shows windows (--select, --show); its tests
# drive those windows on a virtual display.
packages+=(libopencv-imgcodecs-dev libopencv-videoio-dev libopencv-imgproc-dev
           libopencv-highgui-dev xvfb xdotool)
# A name without an architecture is the native package (or one for every architecture): another
# architecture's copy of it, installed for the cross builds, does not count.
native=$(dpkg --print-architecture)
installed() {
  case "$1" in
    *:*) dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q "^install ok installed$" ;;
    *) dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
         grep -qE "^install ok installed ($native|all)$" ;;
  esac
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# The architectures those packages need that dpkg does not know yet.
new_archs=$(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u |
            grep -vxF -f <(dpkg --print-foreign-architectures) || true)
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for arch in $new_archs; do dpkg --add-architecture "$arch"; done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
else
  echo "Missing packages. Install them with:" >&2
  for arch in $new_archs; do echo "  sudo dpkg --add-architecture $arch" >&2; done
  [ -n "$new_archs" ] && echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
