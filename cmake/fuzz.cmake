# The fuzzing build (fuzz/): libFuzzer from clang over our own host layer. Every object gets the
# fuzzer's coverage instrumentation and the sanitizers of TRACKER_SANITIZE; the fuzzers themselves
# are added by fuzz/CMakeLists.txt.
option(TRACKER_FUZZ "Build a libFuzzer fuzzer per gateway (clang only; implies TRACKER_SANITIZE)" OFF)
if(TRACKER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRACKER_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(TRACKER_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
