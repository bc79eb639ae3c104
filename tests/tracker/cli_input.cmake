# The reading of folders by PROGRAM, on the rendered sequence SEQ (TOOL makes the folders in
# WORK): frames named f1.png ... f20.png are taken in natural order (f2 before f10), so they
# track as the zero-padded sequence does; and frames whose PNG chunks make libpng warn are read
# with nothing on standard error.
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} renamed ${SEQ} ${WORK}/unpadded)
execute_process(COMMAND ${TOOL} iccp ${SEQ} ${WORK}/iccp)
foreach(input ${SEQ} ${WORK}/unpadded ${WORK}/iccp)
  get_filename_component(name ${input} NAME)
  execute_process(COMMAND ${PROGRAM} ${input} --box 100,75,120,90 --seed 3
                          --out ${WORK}/${name}.csv
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${name}: exit status ${status}, standard error \"${errors}\"")
  endif()
  file(STRINGS ${WORK}/${name}.csv rows)
  list(TRANSFORM rows REPLACE ",[^,]*$" "")  # ms
  set(rows_${name} "${rows}")
endforeach()
get_filename_component(seq ${SEQ} NAME)
if(NOT rows_unpadded STREQUAL rows_${seq})
  message(FATAL_ERROR "f1.png ... f20.png are not tracked in the order of their numbers")
endif()
# The frames do make libpng warn when read without the program's care.
execute_process(COMMAND ${TOOL} read ${WORK}/iccp/frame_0001.png ERROR_VARIABLE warning)
if(NOT warning MATCHES "libpng warning")
  message(FATAL_ERROR "the iCCP frames make libpng say nothing: \"${warning}\"")
endif()
