# Tracks three targets of the rendered sequence SEQ in one run of PROGRAM (given by --box=, in a
# --targets file and by --window) and each alone, with a seed: every target's rows of the
# several-target run must equal its own run's in every column but ms.
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/targets.txt "# x y w h\n\n30 30 60 60  # the second target\n")
set(windows "--box=100,75,120,90" "--box 30,30,60,60" "--window 200,150,280,150,280,220,200,220")

# The rows of CSV without their ms.
function(rows_of csv out)
  file(STRINGS ${csv} rows)
  list(TRANSFORM rows REPLACE ",[^,]*$" "")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} ${SEQ} --box=100,75,120,90 --targets ${WORK}/targets.txt
                        --window 200,150,280,150,280,220,200,220 --seed 3 --out ${WORK}/all.csv
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "several targets: exit status ${status}: ${errors}")
endif()
rows_of(${WORK}/all.csv all)
list(POP_FRONT all header)
if(NOT header STREQUAL "frame,target,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score")
  message(FATAL_ERROR "the header of several targets is \"${header}\"")
endif()
list(LENGTH all count)
if(NOT count EQUAL 60)
  message(FATAL_ERROR "${count} rows, expected 3 targets x 20 frames")
endif()
set(target 0)
foreach(window IN LISTS windows)
  math(EXPR target "${target} + 1")
  separate_arguments(window UNIX_COMMAND "${window}")
  execute_process(COMMAND ${PROGRAM} ${SEQ} ${window} --seed 3 --out ${WORK}/${target}.csv
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "target ${target} alone: exit status ${status}: ${errors}")
  endif()
  rows_of(${WORK}/${target}.csv alone)
  list(POP_FRONT alone header)
  if(NOT header STREQUAL "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score")
    message(FATAL_ERROR "the header of one target is \"${header}\"")
  endif()
  # Its rows of the run of all, in frame order, the target column taken out.
  set(mine "")
  foreach(r IN LISTS all)
    if(r MATCHES "^([0-9]+),${target},(.*)$")
      list(APPEND mine "${CMAKE_MATCH_1},${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT mine STREQUAL alone)
    message(FATAL_ERROR "target ${target}: the rows of the run of all differ from its own run's:\n"
                        "${mine}\nalone:\n${alone}")
  endif()
endforeach()
