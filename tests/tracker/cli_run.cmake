# Tracks the rendered sequence SEQ with PROGRAM (as a video of its frames with VIDEO) and checks
# the CSV rows against the truth, and the drawn frames.
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(input ${SEQ})
set(bound 0.3)
if(VIDEO)
  set(input ${WORK}/seq.avi)
  execute_process(COMMAND ${TOOL} video ${SEQ} ${input} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write the video")
  endif()
  set(bound 0.5)  # compressed frames
endif()
file(STRINGS ${SEQ}/truth.csv truth)
list(GET truth 1 first)
string(REGEX REPLACE "^1," "" window "${first}")
execute_process(COMMAND ${PROGRAM} ${input} --window ${window} --out ${WORK}/out.csv
                        --draw ${WORK}/drawn --seed 3
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}: ${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "standard error is not a terminal, yet the program wrote: ${errors}")
endif()
execute_process(COMMAND ${TOOL} check ${WORK}/out.csv ${SEQ}/truth.csv 20 ${bound}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the CSV does not hold the tracked windows")
endif()
file(GLOB drawn ${WORK}/drawn/frame_*.png)
list(LENGTH drawn count)
if(NOT count EQUAL 20)
  message(FATAL_ERROR "${count} drawn frames, expected 20")
endif()
# Standard output carries the same CSV when there is no --out.
execute_process(COMMAND ${PROGRAM} ${input} --window ${window} --seed 3
                OUTPUT_FILE ${WORK}/stdout.csv RESULT_VARIABLE status)
execute_process(COMMAND ${TOOL} check ${WORK}/stdout.csv ${SEQ}/truth.csv 20 ${bound}
                RESULT_VARIABLE failed)
if(NOT status EQUAL 0 OR failed)
  message(FATAL_ERROR "the CSV on standard output is wrong")
endif()
