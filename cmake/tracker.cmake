# The command-line tracker (cli/), the installed library with its CMake package, and their tests.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian's per-module OpenCV -dev packages ship neither a CMake package nor a pkg-config file
# (only the whole libopencv-dev does).
find_library(OPENCV_IMGCODECS_LIBRARY opencv_imgcodecs REQUIRED)
find_library(OPENCV_VIDEOIO_LIBRARY opencv_videoio REQUIRED)
set(TRACKER_CLI_OPENCV ${OPENCV_IMGCODECS_LIBRARY} ${OPENCV_IMGPROC_LIBRARY}
    ${OPENCV_VIDEOIO_LIBRARY})

# The program is a user of the library like any other: the public header alone, and OpenCV.
add_executable(tracker-track cli/tracker_track.cpp)
target_include_directories(tracker-track PRIVATE ${OPENCV_INCLUDE_DIR})
target_link_libraries(tracker-track PRIVATE tracker ${TRACKER_CLI_OPENCV})

# cmake --install: the library, its public headers, the program and the package
# (find_package(tracker), target tracker::tracker).
set(TRACKER_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tracker)
install(TARGETS tracker EXPORT trackerTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/tracker DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tracker-track RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT trackerTargets NAMESPACE tracker:: DESTINATION ${TRACKER_PACKAGE_DIR})
configure_package_config_file(cmake/trackerConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/trackerConfig.cmake
                              INSTALL_DESTINATION ${TRACKER_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/trackerConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/trackerConfig.cmake
              ${CMAKE_BINARY_DIR}/package/trackerConfigVersion.cmake
        DESTINATION ${TRACKER_PACKAGE_DIR})

if(NOT BUILD_TESTING)
  return()
endif()

# A short rendered sequence (frames, truth.csv) that the program's tests track.
add_executable(tracker_seqtool tests/tracker/seqtool.cpp)
target_include_directories(tracker_seqtool PRIVATE ${OPENCV_INCLUDE_DIR})
target_link_libraries(tracker_seqtool PRIVATE ${TRACKER_CLI_OPENCV} ${OPENCV_CORE_LIBRARY})
set(TRACKER_TEST_DIR ${CMAKE_BINARY_DIR}/tracker-tests)
add_test(NAME tracker.render COMMAND tracker_seqtool render ${TRACKER_TEST_DIR}/seq 20)
set_tests_properties(tracker.render PROPERTIES FIXTURES_SETUP tracker_seq)

# The program on it: the CSV rows and their values against the truth, from a folder, from a video
# of the same frames and from colour frames.
add_test(NAME tracker.cli.folder
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                 -DTOOL=$<TARGET_FILE:tracker_seqtool> -DSEQ=${TRACKER_TEST_DIR}/seq
                 -DWORK=${TRACKER_TEST_DIR}/folder -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_run.cmake)
add_test(NAME tracker.cli.video
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                 -DTOOL=$<TARGET_FILE:tracker_seqtool> -DSEQ=${TRACKER_TEST_DIR}/seq
                 -DWORK=${TRACKER_TEST_DIR}/video -DVIDEO=ON
                 -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_run.cmake)
add_test(NAME tracker.cli.colour
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                 -DTOOL=$<TARGET_FILE:tracker_seqtool> -DSEQ=${TRACKER_TEST_DIR}/seq
                 -DWORK=${TRACKER_TEST_DIR}/colour -DCOLOUR=ON
                 -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_run.cmake)
set_tests_properties(tracker.cli.folder tracker.cli.video tracker.cli.colour PROPERTIES
                     FIXTURES_REQUIRED tracker_seq LABELS tracker)

# Its refusals: exit status and the one line on standard error. Cases are name|status|regex|args
# (args separated by spaces; SEQ stands for the rendered sequence, MIXED for a folder the case
# makes from it). Only the cases that read the sequence wait for it; the others read nothing that
# a test writes.
set(tracker_cli_cases
    "no_arguments|2|^tracker-track: no INPUT given \\(see tracker-track --help\\)$|"
    "no_window|2|no window given|SEQ"
    "malformed_window|2|--window takes 8 numbers|SEQ --window 1,2,3"
    "not_a_number|2|--window: \"a\" is not a number|SEQ --window a,2,3,4,5,6,7,8"
    "unknown_option|2|unknown option --fast|SEQ --box 100,80,60,40 --fast 1"
    "bad_option_value|2|conf must lie strictly between 0 and 1|SEQ --box 100,80,60,40 --conf 2"
    "bad_seed|2|--seed takes a whole number from 0 to 18446744073709551615 \\(got \"-1\"\\)|SEQ --box 100,80,60,40 --seed -1"
    "missing_input|1|^tracker-track: cannot read /nonexistent/in: no such file$|/nonexistent/in --box 1,1,5,5"
    "not_a_video|1|^tracker-track: cannot read .*/not_a_video.avi: not a video OpenCV can open$|${CMAKE_SOURCE_DIR}/tests/tracker/not_a_video.avi --box 1,1,5,5"
    "window_outside|1|window corner \\(400, 10\\) lies outside the 320x240 image|SEQ --window 10,10,400,10,400,100,10,100"
    "window_not_finite|2|--window: \"nan\" is not a number|SEQ --window 10,10,nan,10,100,100,10,100"
    "window_no_area|1|the window \\[\\(10, 10\\), \\(50, 10\\), \\(100, 10\\), \\(30, 10\\)\\] has no area|SEQ --window 10,10,50,10,100,10,30,10"
    "window_crossing|1|the window \\[\\(10, 10\\), \\(100, 100\\), \\(100, 10\\), \\(10, 60\\)\\] crosses itself|SEQ --window 10,10,100,100,100,10,10,60"
    "flat_frame|1|frame_0001.png: the window has too little texture to track: 0 edge points, at least 20 needed$|FLAT --box 100,80,60,40"
    "changing_size|1|frame_0004.png: the frame is 120x160 pixels, the first was 240x320|MIXED --box 100,80,60,40")
foreach(c IN LISTS tracker_cli_cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 status)
  list(GET fields 2 pattern)
  list(GET fields 3 arguments)
  add_test(NAME tracker.cli.error.${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                   -DTOOL=$<TARGET_FILE:tracker_seqtool> -DSEQ=${TRACKER_TEST_DIR}/seq
                   -DWORK=${TRACKER_TEST_DIR}/error-${name} -DSTATUS=${status}
                   -DPATTERN=${pattern} -DARGS=${arguments}
                   -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_error.cmake)
  set_tests_properties(tracker.cli.error.${name} PROPERTIES LABELS tracker)
  if(arguments MATCHES "(^| )(SEQ|MIXED|FLAT)( |$)")
    set_tests_properties(tracker.cli.error.${name} PROPERTIES FIXTURES_REQUIRED tracker_seq)
  endif()
endforeach()
# The same for every tracker option of the library's table: values out of range refused, values
# in range taken.
add_executable(tracker_option_cases tests/tracker/option_cases.cpp)
target_link_libraries(tracker_option_cases PRIVATE tracker)
add_test(NAME tracker.cli.error.options
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                 -DCASES=$<TARGET_FILE:tracker_option_cases> -DWORK=${TRACKER_TEST_DIR}/options
                 -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_options.cmake)
set_tests_properties(tracker.cli.error.options PROPERTIES LABELS tracker)
# OpenCV's video backends, probing a file none can open, leave allocations of the system's
# libraries (libusb through libgphoto2's camera search) behind; under the sanitizers only our own
# leaks count.
set_tests_properties(tracker.cli.video tracker.cli.error.not_a_video PROPERTIES
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")

# The library's users, in the build as when installed, see include/ alone: with the target's
# include folders, the public header is found and a private one is not.
add_test(NAME tracker.private_headers
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only
                 "-I$<JOIN:$<TARGET_PROPERTY:tracker,INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
                 ${CMAKE_SOURCE_DIR}/tests/tracker/private_header_probe.cpp
         COMMAND_EXPAND_LISTS)
set_tests_properties(tracker.private_headers PROPERTIES LABELS tracker
                     PASS_REGULAR_EXPRESSION "probe\\.cpp:6:[^\n]*geometry\\.h")

# The installed package: install into a folder of the build, then build the example against it
# with find_package(tracker) and let it track the sequence. (An instrumented library needs the
# sanitizers' link options, which a user's build would not have.)
if(NOT TRACKER_SANITIZE)
  set(TRACKER_INSTALL_TEST ${CMAKE_BINARY_DIR}/install-test)
  add_test(NAME tracker.install
           COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${TRACKER_INSTALL_TEST}/prefix)
  set_tests_properties(tracker.install PROPERTIES FIXTURES_SETUP tracker_installed LABELS tracker)
  add_test(NAME tracker.install.example
           COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_SOURCE_DIR}/examples
                   ${TRACKER_INSTALL_TEST}/example --build-generator ${CMAKE_GENERATOR}
                   --build-options -DCMAKE_PREFIX_PATH=${TRACKER_INSTALL_TEST}/prefix
                   -DCMAKE_BUILD_TYPE=Release
                   --test-command track_folder ${TRACKER_TEST_DIR}/seq)
  set_tests_properties(tracker.install.example PROPERTIES
                       FIXTURES_REQUIRED "tracker_installed;tracker_seq" LABELS tracker
                       PASS_REGULAR_EXPRESSION "20 frames, last window")
endif()

# Agreement with trackSequence: Octave tracks the demo's sequence and a real-photo sequence and
# writes the frames and its windows; the C++ tracker follows the same frames.
if(TRACKER_OCTAVE)
  add_executable(tracker_agreement tests/tracker/agreement.cpp)
  target_link_libraries(tracker_agreement PRIVATE tracker)
  set(agreement_dir ${TRACKER_TEST_DIR}/agreement)
  add_test(NAME tracker.agreement.octave
           COMMAND ${OCTAVE_CLI} --no-gui --norc --no-history --quiet --eval
                   "addpath('${CMAKE_BINARY_DIR}/mex'); addpath('${CMAKE_SOURCE_DIR}/examples'); addpath('${CMAKE_SOURCE_DIR}/tests/octave'); addpath('${CMAKE_SOURCE_DIR}/tests/tracker'); agreementRuns('${agreement_dir}')")
  set_tests_properties(tracker.agreement.octave PROPERTIES FIXTURES_SETUP tracker_agreement
                       LABELS "tracker;octave" TIMEOUT 600)
  add_test(NAME tracker.agreement COMMAND tracker_agreement ${agreement_dir})
  set_tests_properties(tracker.agreement PROPERTIES FIXTURES_REQUIRED tracker_agreement
                       LABELS tracker)
endif()
