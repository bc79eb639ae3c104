# The documents that list the tracker's options (the README's table, trackSequence's and
# windowTracker's help and trackSequence's defaults) are checked against the library's table;
# `tracker_options_doc write FILE...` brings them up to date after a change to it.
add_executable(tracker_options_doc tools/options_doc.cpp)
target_link_libraries(tracker_options_doc PRIVATE tracker)
if(BUILD_TESTING)
  add_test(NAME options.docs
           COMMAND tracker_options_doc check ${CMAKE_SOURCE_DIR}/README.md
                   ${CMAKE_SOURCE_DIR}/octave/trackSequence.m
                   ${CMAKE_SOURCE_DIR}/mex/help/windowTracker.m)
endif()
