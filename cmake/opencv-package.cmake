# OpenCV from a build of it with its CMake package (OpenCV_DIR), such as the static one of the
# Windows cross build (tools/windows-opencv.sh): its targets, which bring what they link
# themselves, and its headers take the place of the libraries and the folder that CMakeLists.txt
# otherwise finds among Debian's packages.
if(NOT OpenCV_DIR)
  return()
endif()
find_package(OpenCV REQUIRED COMPONENTS core imgproc features2d calib3d)
set(OPENCV_INCLUDE_DIR ${OpenCV_INCLUDE_DIRS} CACHE PATH "OpenCV's headers" FORCE)
foreach(module core imgproc features2d calib3d)
  string(TOUPPER ${module} key)
  set(OPENCV_${key}_LIBRARY opencv_${module} CACHE STRING "OpenCV's ${module}" FORCE)
endforeach()
