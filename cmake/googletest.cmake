# GoogleTest: the installed package, or for a cross build without one (TRACKER_GTEST_SOURCES, the
# sources of Debian's googletest package) built here with the build's own compiler.
set(TRACKER_GTEST_SOURCES "" CACHE PATH "GoogleTest sources to build with the project")
if(TRACKER_GTEST_SOURCES)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Which defines the targets GTest::gtest_main and GTest::gmock, as the package does.
  add_subdirectory(${TRACKER_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
