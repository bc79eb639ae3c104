# Toolchain for 64-bit ARM Linux: Debian's cross compiler (g++-aarch64-linux-gnu) against the
# arm64 libraries of a multiarch system (dpkg --add-architecture arm64, then PKG:arm64), which
# live beside the native ones under /usr/lib/aarch64-linux-gnu. Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Searches /usr/lib/aarch64-linux-gnu, and only that library directory, for libraries and
# CMake packages.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The arm64 C library of the multiarch system provides the loader; ctest and the test discovery
# run every program through the emulator.
find_program(TRACKER_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACKER_QEMU_AARCH64})
