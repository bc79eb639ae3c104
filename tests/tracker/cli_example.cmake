# The C++ example EXAMPLE and PROGRAM on the same frames and box, grey (the rendered sequence SEQ)
# and colour (TOOL tints it in WORK), with the example's seed: the same windows, so the box and
# the grey mean the same on both faces.
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${TOOL} colour ${SEQ} ${WORK}/colour)
foreach(input ${SEQ} ${WORK}/colour)
  execute_process(COMMAND ${EXAMPLE} ${input} 100 75 120 90 OUTPUT_VARIABLE printed
                  RESULT_VARIABLE status)
  execute_process(COMMAND ${PROGRAM} ${input} --box 100,75,120,90 --seed 1 OUTPUT_VARIABLE csv
                  RESULT_VARIABLE status2)
  if(NOT status EQUAL 0 OR NOT status2 EQUAL 0)
    message(FATAL_ERROR "${input}: exit status ${status} (example), ${status2} (program)")
  endif()
  # "k: x1 y1 ... y4  ..." and "k,x1,y1,...,y4,..." to "k,x1,...,y4".
  string(REGEX MATCHALL "[0-9]+:( [-0-9.]+)+" example "${printed}")
  list(TRANSFORM example REPLACE ": " ",")
  list(TRANSFORM example REPLACE " " ",")
  string(REGEX MATCHALL "\n[0-9]+(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)(,[-0-9.]+)" program "${csv}")
  list(TRANSFORM program REPLACE "\n" "")
  list(LENGTH program count)
  if(NOT count EQUAL 20 OR NOT example STREQUAL program)
    message(FATAL_ERROR "${input}: the example's windows\n${example}\ndiffer from the program's\n${program}")
  endif()
endforeach()
