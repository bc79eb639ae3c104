#!/usr/bin/env bash
# Runs a Windows console program of the cross build under Wine, as ctest and the test discovery
# do through CMAKE_CROSSCOMPILING_EMULATOR. Usage: tools/wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is the Wine prefix (a folder of the build), made on first use. No display is needed:
# the programs are console ones, and the prefix is made without the .NET and HTML components.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
# Programs started side by side (ctest -j) make the prefix once, one after another.
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
# The console writes text lines with CR LF; the tools that read the output (the test discovery
# among them) expect LF alone.
set +e
"$wine" "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
