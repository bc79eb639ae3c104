# OpenCV, which the line fit (cv::solve, by singular value decomposition), the estimator over it and
# the tracking loop (imgproc, features2d, calib3d) use. With TRACKER_OPENCV off (a build for a
# platform without OpenCV, such as the Windows cross build) those units, the gateways and the
# tests that reach them are left out; the other modules and their tests build as always.
option(TRACKER_OPENCV "Build the units that need OpenCV: the line fit, the estimator, the loop" ON)

if(TRACKER_OPENCV)
  # Debian's OpenCV -dev packages ship neither a CMake package nor a pkg-config file. The library
  # links core, and features2d and calib3d (with imgproc, which they need) to find a lost target
  # again.
  find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
  # A cross build may have only the other architecture's runtime libraries of these two (see
  # test-arm64 in the Makefile): their versioned names serve as well.
  find_library(OPENCV_FEATURES2D_LIBRARY NAMES opencv_features2d libopencv_features2d.so.406
               REQUIRED)
  find_library(OPENCV_CALIB3D_LIBRARY NAMES opencv_calib3d libopencv_calib3d.so.406 REQUIRED)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
  set(TRACKER_OPENCV_BUILD_LIBRARIES ${OPENCV_CALIB3D_LIBRARY} ${OPENCV_FEATURES2D_LIBRARY}
      ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
  set(TRACKER_OPENCV_INSTALL_LIBRARIES opencv_calib3d opencv_features2d opencv_imgproc opencv_core)
else()
  set(OPENCV_INCLUDE_DIR "")
  set(TRACKER_OPENCV_BUILD_LIBRARIES "")
  set(TRACKER_OPENCV_INSTALL_LIBRARIES "")
endif()

# What needs OpenCV, directly or through another unit: units and test files (patterns of paths
# below the source folder), and gateways.
set(TRACKER_OPENCV_UNITS "^src/lineFit/" "^src/loop/" "^src/ransac\\.cpp$" "^src/tracker\\.cpp$")
set(TRACKER_OPENCV_GATEWAYS evidAffine windowTracker)
set(TRACKER_OPENCV_TESTS
    "^tests/(fw|lineFit|ransac|evidAffine_gateway|tracker|windowTracker_gateway|options)_test\\.cpp$")

# Removes from the list OUT the files below the source folder that match any of the patterns,
# when TRACKER_OPENCV is off.
function(tracker_without_opencv out)
  if(TRACKER_OPENCV)
    return()
  endif()
  set(kept "")
  foreach(f IN LISTS ${out})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    set(match FALSE)
    foreach(p IN LISTS ARGN)
      if(rel MATCHES "${p}")
        set(match TRUE)
      endif()
    endforeach()
    if(NOT match)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
