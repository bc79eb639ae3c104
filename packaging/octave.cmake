# The Octave package build/tracker-VERSION.tar.gz (target octave_package). Its src/Makefile compiles
# the modules with mkoctfile from the sources, flags and options of the targets above, read here
# once every target is complete, so the package cannot drift from this build.
if(NOT TRACKER_OCTAVE OR NOT TRACKER_BUILT_GATEWAYS)
  return()
endif()

set(TRACKER_PACKAGE ${CMAKE_BINARY_DIR}/tracker-${PROJECT_VERSION}.tar.gz)
set(package_work ${CMAKE_BINARY_DIR}/octave-package)
set(package_lists ${package_work}/lists.cmake)

if(CMAKE_CXX_EXTENSIONS)
  set(package_std ${CMAKE_CXX${CMAKE_CXX_STANDARD}_EXTENSION_COMPILE_OPTION})
else()
  set(package_std ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION})
endif()

set(package_gateway_sources "")
foreach(g IN LISTS TRACKER_BUILT_GATEWAYS)
  string(APPEND package_gateway_sources
         "list(APPEND GATEWAY_SOURCES \"$<TARGET_PROPERTY:${g}_oct,SOURCES>\")\n")
endforeach()
list(GET TRACKER_BUILT_GATEWAYS 0 package_first)

file(GENERATE OUTPUT ${package_lists} CONTENT "\
set(VERSION \"${PROJECT_VERSION}\")
set(SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(OUTPUT \"${TRACKER_PACKAGE}\")
set(WORK \"${package_work}\")
set(GATEWAYS \"${TRACKER_BUILT_GATEWAYS}\")
set(GATEWAY_SOURCES \"\")
${package_gateway_sources}\
set(UNITS \"$<TARGET_PROPERTY:tracker,SOURCES>\")
set(RELEASE_CXXFLAGS \"${CMAKE_CXX_FLAGS_RELEASE}\")
set(STANDARD \"${package_std}\")
set(COMPILE_OPTIONS \"$<TARGET_PROPERTY:tracker,COMPILE_OPTIONS>\")
set(GATEWAY_COMPILE_OPTIONS \"$<TARGET_PROPERTY:${package_first}_oct,COMPILE_OPTIONS>\")
set(OCTAVE_INCFLAGS \"${OCT_INCFLAGS}\")
set(COMPILE_DEFINITIONS \"$<TARGET_PROPERTY:tracker,COMPILE_DEFINITIONS>\")
set(INCLUDE_DIRECTORIES \"$<TARGET_PROPERTY:tracker,INCLUDE_DIRECTORIES>;$<TARGET_PROPERTY:${package_first}_oct,INCLUDE_DIRECTORIES>\")
set(LINK_LIBRARIES \"$<TARGET_GENEX_EVAL:tracker,$<TARGET_PROPERTY:tracker,LINK_LIBRARIES>>\")
set(LINK_OPTIONS \"$<TARGET_PROPERTY:${package_first}_oct,LINK_OPTIONS>\")
set(SHIPPED_FILES \"${MEX_EXPORTS}\")
")

# Whatever the package may copy: every change makes a new tarball.
file(GLOB_RECURSE package_inputs CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/mex/* ${CMAKE_SOURCE_DIR}/src/*
     ${CMAKE_SOURCE_DIR}/include/* ${CMAKE_SOURCE_DIR}/octave/* ${CMAKE_SOURCE_DIR}/examples/*
     ${CMAKE_SOURCE_DIR}/packaging/*)
add_custom_command(OUTPUT ${TRACKER_PACKAGE}
                   COMMAND ${CMAKE_COMMAND} -DLISTS=${package_lists}
                           -P ${CMAKE_SOURCE_DIR}/packaging/assemble.cmake
                   DEPENDS ${package_inputs} ${package_lists} ${CMAKE_SOURCE_DIR}/COPYING
                   COMMENT "Octave package ${TRACKER_PACKAGE}"
                   VERBATIM)
add_custom_target(octave_package ALL DEPENDS ${TRACKER_PACKAGE})

if(BUILD_TESTING)
  string(REPLACE ";" "','" package_gateway_cell "${TRACKER_BUILT_GATEWAYS}")
  set(package_test_run ${OCTAVE_CLI} --no-gui --norc --no-history --quiet --eval)
  set(package_test_path "addpath('${CMAKE_SOURCE_DIR}/tests/package')")
  # Installs the tarball into a temporary prefix, compiling every module: allow for a slow machine.
  add_test(NAME package.install
           COMMAND ${package_test_run}
                   "${package_test_path}; installTest('${TRACKER_PACKAGE}', {'${package_gateway_cell}'})")
  add_test(NAME package.missing_dependency
           COMMAND ${package_test_run} "${package_test_path}; missingDependencyTest('${TRACKER_PACKAGE}')")
  add_test(NAME package.index
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   "-DGATEWAYS=${TRACKER_BUILT_GATEWAYS}" -P ${CMAKE_SOURCE_DIR}/packaging/index_check.cmake)
  set_tests_properties(package.index PROPERTIES LABELS package)
  set_tests_properties(package.install PROPERTIES LABELS package TIMEOUT 900
                       REQUIRED_FILES ${TRACKER_PACKAGE})
  set_tests_properties(package.missing_dependency PROPERTIES LABELS package TIMEOUT 300
                       REQUIRED_FILES ${TRACKER_PACKAGE})
endif()
