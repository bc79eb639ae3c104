# The command-line tracker (cli/), the installed library with its CMake package, and their tests.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian's per-module OpenCV -dev packages ship neither a CMake package nor a pkg-config file
# (only the whole libopencv-dev does).
find_library(OPENCV_IMGCODECS_LIBRARY opencv_imgcodecs REQUIRED)
find_library(OPENCV_VIDEOIO_LIBRARY opencv_videoio REQUIRED)
find_library(OPENCV_HIGHGUI_LIBRARY opencv_highgui REQUIRED)
set(TRACKER_CLI_OPENCV ${OPENCV_IMGCODECS_LIBRARY} ${OPENCV_IMGPROC_LIBRARY}
    ${OPENCV_VIDEOIO_LIBRARY})

# The program is a user of the library like any other: the public header alone, and OpenCV
# (highgui for --select and --show, the program alone).
add_executable(tracker-track cli/tracker_track.cpp cli/arguments.cpp cli/frames.cpp
               cli/drawing.cpp cli/display.cpp cli/progress.cpp)
target_include_directories(tracker-track PRIVATE ${OPENCV_INCLUDE_DIR})
target_link_libraries(tracker-track PRIVATE tracker ${TRACKER_CLI_OPENCV} ${OPENCV_HIGHGUI_LIBRARY})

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
# Several targets in one run against each alone; natural order and quiet decoders on folders;
# --start, --frames and the drawn videos and images.
foreach(t targets input range)
  add_test(NAME tracker.cli.${t}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tracker-track>
                   -DTOOL=$<TARGET_FILE:tracker_seqtool> -DSEQ=${TRACKER_TEST_DIR}/seq
                   -DWORK=${TRACKER_TEST_DIR}/${t} -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_${t}.cmake)
endforeach()
# --select and --show on a virtual display, with synthetic mouse and key events (skipped
# without Xvfb and xdotool).
add_test(NAME tracker.cli.display
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tracker/cli_display.sh
                 $<TARGET_FILE:tracker-track> ${TRACKER_TEST_DIR}/seq ${TRACKER_TEST_DIR}/display)
# The progress bar on a terminal (script's; skipped without it).
add_test(NAME tracker.cli.progress
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tracker/cli_progress.sh
                 $<TARGET_FILE:tracker-track> ${TRACKER_TEST_DIR}/seq ${TRACKER_TEST_DIR}/progress)
set_tests_properties(tracker.cli.display tracker.cli.progress PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(tracker.cli.folder tracker.cli.video tracker.cli.colour tracker.cli.targets
                     tracker.cli.input tracker.cli.range tracker.cli.display tracker.cli.progress
                     PROPERTIES
                     FIXTURES_REQUIRED tracker_seq LABELS tracker)

# Its refusals: exit status and the one line on standard error. Cases are name|status|regex|args
# (args separated by spaces; SEQ stands for the rendered sequence, MIXED, FLAT and TRUNCATED for
# inputs the case makes from it; leading NAME=VALUE words set the environment, which has no
# display otherwise). Only the cases that read the sequence wait for it; the others read nothing
# that a test writes.
set(tracker_targets_bad ${CMAKE_SOURCE_DIR}/tests/tracker/targets_bad.txt)
set(tracker_cli_cases
    "no_arguments|2|^tracker-track: no INPUT given \\(see tracker-track --help\\)$|"
    "no_window|2|no window given: use --window, --box, --targets or --select|SEQ"
    "two_inputs|2|more than one INPUT: \"/a\" and \"/b\"|/a /b --box 1,1,5,5"
    "malformed_window|2|--window must be 8 numbers separated by commas, as --window x1,y1,x2,y2,x3,y3,x4,y4 \\(got \"1,2,3\"\\)|SEQ --window 1,2,3"
    "not_a_number|2|--window must be 8 numbers separated by commas, as --window x1,y1,.* \\(got \"a,2,3,4,5,6,7,8\"\\)|SEQ --window a,2,3,4,5,6,7,8"
    "window_not_finite|2|--window must be 8 numbers .*\\(got \"10,10,nan,10,100,100,10,100\"\\)|SEQ --window 10,10,nan,10,100,100,10,100"
    "box_short|2|--box must be 4 numbers separated by commas, as --box x,y,w,h \\(got \"1,2,3\"\\)|SEQ --box 1,2,3"
    "box_inline_short|2|--box must be 4 numbers .*\\(got \"1,2,3\"\\)|SEQ --box=1,2,3"
    "box_too_small|2|--box: the box's w and h must be at least 2, as --box x,y,w,h \\(got \"1,1,1,5\"\\)|SEQ --box 1,1,1,5"
    "box_no_value|2|^tracker-track: --box needs a value: --box x,y,w,h \\(see|SEQ --box"
    "box_flag_as_value|2|--out needs a value: --out FILE|SEQ --out --box 1,1,5,5"
    "short_option|2|unknown option -b: options are long: did you mean --box or --blur\\?|SEQ -b 1,1,5,5"
    "short_long_option|2|unknown option -box: options are long: did you mean --box\\?|SEQ -box 1,1,5,5"
    "unknown_option|2|unknown option --fast \\(see|SEQ --box 100,80,60,40 --fast 1"
    "misspelt_option|2|unknown option --modle: did you mean --model\\? \\(see|SEQ --box 100,80,60,40 --modle homography"
    "option_start|2|unknown option --draw-e: did you mean --draw or --draw-every\\? \\(see|SEQ --box 100,80,60,40 --draw-e 2"
    "switch_on_by_default|2|unknown option --polish: polish is on by default, --no-polish turns it off|SEQ --box 100,80,60,40 --polish"
    "switch_with_value|2|--no-polish takes no value \\(got \"1\"\\)|SEQ --box 100,80,60,40 --no-polish=1"
    "bad_option_value|2|conf must lie strictly between 0 and 1|SEQ --box 100,80,60,40 --conf 2"
    "bad_option_inline|2|conf must lie strictly between 0 and 1|SEQ --box 100,80,60,40 --conf=2"
    "seed_negative|2|--seed must be a whole number from 0 to 4294967295 \\(got \"-1\"\\)|SEQ --box 100,80,60,40 --seed -1"
    "seed_too_large|2|--seed must be a whole number from 0 to 4294967295 \\(got \"4294967296\"\\)|SEQ --box 100,80,60,40 --seed 4294967296"
    "seed_not_whole|2|--seed must be a whole number from 0 to 4294967295 \\(got \"1.5\"\\)|SEQ --box 100,80,60,40 --seed=1.5"
    "seed_inline_taken|1|^tracker-track: cannot read /nonexistent/in: no such file$|/nonexistent/in --box=1,1,5,5 --seed=4294967295"
    "start_zero|2|--start must be a whole number from 1 to [0-9]+, as --start N \\(got \"0\"\\)|SEQ --box 100,80,60,40 --start 0"
    "frames_not_whole|2|--frames must be a whole number from 1 to [0-9]+, as --frames M \\(got \"2.5\"\\)|SEQ --box 100,80,60,40 --frames 2.5"
    "start_past_end|1|^tracker-track: --start 25: .*/seq ends after frame 20$|SEQ --box 100,80,60,40 --start 25"
    "draw_every_alone|2|--draw-every is for --draw: --draw FILE.avi.FILE.mp4.DIR --draw-every N|SEQ --box 100,80,60,40 --draw-every 2"
    "draw_every_zero|2|--draw-every must be a whole number from 1|SEQ --box 100,80,60,40 --draw x --draw-every 0"
    "targets_missing|2|--targets: cannot read /nonexistent/t.txt|SEQ --targets /nonexistent/t.txt"
    "targets_bad_line|2|--targets .*targets_bad.txt, line 3: 3 numbers \\(a line is x,y,w,h or x1,y1,x2,y2,x3,y3,x4,y4\\) \\(see|SEQ --targets ${tracker_targets_bad}"
    "select_twice|2|--select is given once|SEQ --select --select"
    "select_no_display|2|^tracker-track: --select needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set \\(see|SEQ --select"
    "show_no_display|2|--show needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set|SEQ --box 100,80,60,40 --show"
    "show_unreachable_display|2|--show needs a display: OpenCV's highgui cannot open DISPLAY=:987|DISPLAY=:987 SEQ --box 100,80,60,40 --show"
    "missing_input|1|^tracker-track: cannot read /nonexistent/in: no such file$|/nonexistent/in --box 1,1,5,5"
    "not_a_video|1|^tracker-track: cannot read .*/not_a_video.avi: not a video OpenCV can open$|${CMAKE_SOURCE_DIR}/tests/tracker/not_a_video.avi --box 1,1,5,5"
    "truncated_video|1|^tracker-track: reading .*/truncated.avi stopped after frame 1[0-9] of the 20 its container announces \\(a truncated or damaged video\\)$|TRUNCATED --box 100,80,60,40"
    "window_outside|1|window corner \\(400, 10\\) lies outside the 320x240 image|SEQ --window 10,10,400,10,400,100,10,100"
    "window_no_area|1|the window \\[\\(10, 10\\), \\(50, 10\\), \\(100, 10\\), \\(30, 10\\)\\] has no area|SEQ --window 10,10,50,10,100,10,30,10"
    "window_crossing|1|the window \\[\\(10, 10\\), \\(100, 100\\), \\(100, 10\\), \\(10, 60\\)\\] crosses itself|SEQ --window 10,10,100,100,100,10,10,60"
    "second_target_outside|1|frame_0001.png: target 2: the window corner \\(400, 10\\) lies outside|SEQ --box 100,80,60,40 --window 10,10,400,10,400,100,10,100"
    "flat_frame|1|frame_0001.png: the window has too little texture to track: 0 edge points, at least 20 needed$|FLAT --box 100,80,60,40"
    "changing_size|1|frame_0004.png: the frame is 160x120 pixels, the first was 320x240$|MIXED --box 100,80,60,40")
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
  if(arguments MATCHES "(^| )(SEQ|MIXED|FLAT|TRUNCATED)( |$)")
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
# Qt and D-Bus, under highgui's windows, do the same.
set_tests_properties(tracker.cli.video tracker.cli.error.not_a_video
                     tracker.cli.error.truncated_video tracker.cli.display PROPERTIES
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
                       FIXTURES_SETUP tracker_example
                       PASS_REGULAR_EXPRESSION "20 frames, last window")
  # The example and the program agree on the same box and frames.
  add_test(NAME tracker.install.example_agrees
           COMMAND ${CMAKE_COMMAND} -DEXAMPLE=${TRACKER_INSTALL_TEST}/example/track_folder
                   -DPROGRAM=$<TARGET_FILE:tracker-track> -DTOOL=$<TARGET_FILE:tracker_seqtool>
                   -DSEQ=${TRACKER_TEST_DIR}/seq -DWORK=${TRACKER_TEST_DIR}/example
                   -P ${CMAKE_SOURCE_DIR}/tests/tracker/cli_example.cmake)
  set_tests_properties(tracker.install.example_agrees PROPERTIES
                       FIXTURES_REQUIRED "tracker_example;tracker_seq" LABELS tracker)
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
