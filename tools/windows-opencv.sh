#!/usr/bin/env bash
# OpenCV for the Windows cross build: the modules the library uses (core, imgproc, features2d with
# flann, calib3d) built as static libraries with the MinGW-w64 toolchain, from Debian's source
# package of the OpenCV the native build uses, with Debian's patches. Made once per machine in a
# cache outside the clone; prints the folder of its CMake package (OpenCV_DIR).
# Usage: tools/windows-opencv.sh [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tracker
version=$(dpkg-query -W -f='${source:Version}' "libopencv-core-dev:$(dpkg --print-architecture)")
prefix=$cache/opencv-$version-mingw64
# What the libraries are built with: a change to it builds them again.
options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
         -DBUILD_LIST=core,imgproc,features2d,flann,calib3d
         -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF
         -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF
         -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DOPENCV_GENERATE_PKGCONFIG=OFF
         -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_LAPACK=OFF -DWITH_EIGEN=OFF
         -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_OPENMP=OFF -DWITH_CAROTENE=OFF -DWITH_QUIRC=OFF
         -DWITH_FFMPEG=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_DIRECTX=OFF -DWITH_WIN32UI=OFF
         -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_VTK=OFF -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF
         -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF
         -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF
         -DWITH_IMGCODEC_PFM=OFF)
stamp="$version ${options[*]} $(cksum <"$root/cmake/x86_64-w64-mingw32.cmake")"
if [ "$(cat "$prefix/built-with" 2>/dev/null)" = "$stamp" ]; then
  echo "$prefix/lib/cmake/opencv4"
  exit 0
fi

work=$cache/opencv-work
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources" \
  "$work/src"
# Debian's source packages from the archives the system's packages come from, through apt with a
# list of sources of its own: the system's lists and settings stay as they are.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources/${f##*/}"
done
grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' \
  >"$work/apt/sources.list" || true
apt=(apt-get -q -o Dir::Etc::sourcelist="$work/apt/sources.list"
     -o Dir::Etc::sourceparts="$work/apt/sources" -o Dir::State::Lists="$work/apt/lists"
     -o Dir::Cache="$work/apt/cache")
"${apt[@]}" update >&2
(cd "$work/src" && "${apt[@]}" source "opencv=$version" >&2)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -1)

cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$work/configure.log" 2>&1 ||
  { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1
echo "$stamp" >"$prefix/built-with"
rm -rf "$work"
echo "$prefix/lib/cmake/opencv4"
