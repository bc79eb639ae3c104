# Benchmark-only dependencies of the peers each benchmark times beside our code.

# evidAffine: OpenCV's estimateAffinePartial2D as the peer. The wraps let the benchmark count the
# binary's allocations, per sample through the triangle draws, time evidenceScore and the line fit
# inside the driver, and count the fit's decompositions (cv::solve).
find_library(OPENCV_CALIB3D_LIBRARY opencv_calib3d)
if(OPENCV_CALIB3D_LIBRARY)
  target_link_options(tracker_bench PRIVATE -Wl,--wrap=_ZN7tracker6detail11l2aVeskOrigEPdPKdjPKjS3_S1_
                      -Wl,--wrap=_ZN2cv5solveERKNS_11_InputArrayES2_RKNS_12_OutputArrayEi)
  target_link_libraries(tracker_bench PRIVATE ${OPENCV_CALIB3D_LIBRARY})
  target_link_options(tracker_bench PRIVATE -Wl,--wrap=malloc
                      -Wl,--wrap=_ZN7tracker6detail13evidenceScoreEPKdRKNS0_11LineProblemEbS2_
                      -Wl,--wrap=_ZN7tracker6detail15getRandTriangleEPjjjRNS0_12RandomSourceE)
else()
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/bench/evidAffine_bench.cpp
                              PROPERTIES HEADER_FILE_ONLY ON)
endif()

# getGradient: OpenCV's Sobel and cartToPolar (imgproc) as a peer; the edge benchmarks run without.
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
if(OPENCV_IMGPROC_LIBRARY)
  target_link_libraries(tracker_bench PRIVATE ${OPENCV_IMGPROC_LIBRARY})
  target_compile_definitions(tracker_bench PRIVATE TRACKER_HAVE_OPENCV_IMGPROC)
endif()

# Gateway overhead from Octave: gatewayFloor, a module that only creates and returns outputs of a
# gateway's sizes, for bench/gateways_peer.m. Built beside the benchmarks, never packaged.
if(TRACKER_OCTAVE)
  add_library(gatewayFloor_oct MODULE ${CMAKE_CURRENT_SOURCE_DIR}/bench/gatewayFloor.cpp)
  target_compile_options(gatewayFloor_oct PRIVATE ${OCT_INCFLAGS})
  target_link_directories(gatewayFloor_oct PRIVATE ${OCT_LIBDIR})
  target_link_libraries(gatewayFloor_oct PRIVATE octinterp octave)
  target_link_options(gatewayFloor_oct PRIVATE ${TRACKER_BIND_OWN} ${TRACKER_MODULE_EXPORTS})
  set_target_properties(gatewayFloor_oct PROPERTIES OUTPUT_NAME gatewayFloor PREFIX "" SUFFIX ".mex"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-mex)
  add_dependencies(tracker_bench gatewayFloor_oct)
  # gatewayKernel: the library kernel each of those gateways calls, timed inside Octave.
  add_library(gatewayKernel_oct MODULE ${CMAKE_CURRENT_SOURCE_DIR}/bench/gatewayKernel.cpp)
  target_compile_options(gatewayKernel_oct PRIVATE ${OCT_INCFLAGS})
  target_link_directories(gatewayKernel_oct PRIVATE ${OCT_LIBDIR})
  target_link_libraries(gatewayKernel_oct PRIVATE tracker_internal octinterp octave)
  target_link_options(gatewayKernel_oct PRIVATE ${TRACKER_BIND_OWN} ${TRACKER_MODULE_EXPORTS})
  set_target_properties(gatewayKernel_oct PROPERTIES OUTPUT_NAME gatewayKernel PREFIX ""
                        SUFFIX ".mex" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-mex)
  add_dependencies(tracker_bench gatewayKernel_oct)
endif()

# The loop: the tracking benchmark's KLT loop and ZNCC template tracker (bench/tracking) as peers
# in the same binary, on the same frames (video and calib3d).
# The loop's frames of the fixed window are the photo warped (imgcodecs, imgproc).
find_library(OPENCV_IMGCODECS_LIBRARY opencv_imgcodecs REQUIRED)
target_link_libraries(tracker_bench PRIVATE ${OPENCV_IMGCODECS_LIBRARY} ${OPENCV_IMGPROC_LIBRARY})
find_library(OPENCV_VIDEO_LIBRARY opencv_video)
if(OPENCV_VIDEO_LIBRARY AND OPENCV_CALIB3D_LIBRARY AND OPENCV_IMGPROC_LIBRARY)
  target_sources(tracker_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench/tracking/klt_peer.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/bench/tracking/zncc_peer.cpp)
  target_link_libraries(tracker_bench PRIVATE ${OPENCV_VIDEO_LIBRARY})
  target_compile_definitions(tracker_bench PRIVATE TRACKER_HAVE_LOOP_PEERS)
endif()
