# The units that use what src/portable.h hides compile with its fallbacks alone too
# (TRACKER_PLAIN_ONLY: no vector lanes, no 128-bit type of the compiler), as on a compiler without
# GCC's extensions; the fallbacks' results are tested with the rest (tests/portable_test.cpp).
add_test(NAME portable.plain_only
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Werror
                 -DTRACKER_PLAIN_ONLY -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR}/include
                 ${CMAKE_SOURCE_DIR}/src/simd.cpp ${CMAKE_SOURCE_DIR}/src/intersection.cpp)
