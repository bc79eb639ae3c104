# Peers the benchmarks compare against, where they are installed: OpenCV's imgproc for the
# gradient (libopencv-imgproc-dev, a benchmark-only dependency).
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
if(OPENCV_IMGPROC_LIBRARY)
  target_link_libraries(tracker_bench PRIVATE ${OPENCV_IMGPROC_LIBRARY})
  target_compile_definitions(tracker_bench PRIVATE TRACKER_HAVE_OPENCV_IMGPROC)
endif()
