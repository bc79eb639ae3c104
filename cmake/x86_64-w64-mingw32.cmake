# Toolchain for 64-bit Windows: Debian's MinGW-w64 cross compiler with POSIX threads
# (g++-mingw-w64-x86-64-posix), so std::thread and std::mutex work. Everything links the GCC
# runtime, libstdc++ and winpthreads statically: the programs and modules need no DLL of the
# compiler beside them. A DLL exports its own functions alone (the linker exports all of them
# unless told otherwise), not those of the static runtime, which every user links itself.
set(TRACKER_STATIC_RUNTIME "-static -Wl,--exclude-libs,libgcc_eh.a:libgcc.a:libstdc++.a:libwinpthread.a:libpthread.a")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Programs of the build machine; headers, libraries and packages of the target only (an
# OpenCV built for the target adds its prefix through CMAKE_PREFIX_PATH).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${TRACKER_STATIC_RUNTIME})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${TRACKER_STATIC_RUNTIME})

# ctest and the test discovery run every program through Wine, in a prefix of the build folder.
get_filename_component(TRACKER_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRACKER_WINE_RUN} ${CMAKE_BINARY_DIR}/wine-prefix)
