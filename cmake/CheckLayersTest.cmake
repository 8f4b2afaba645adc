# The layer check refuses each kind of fault it names: run as a test
# (cmake -DSOURCE_DIR=... -DLAYERS=... -DWORK=... -P CheckLayersTest.cmake), it plants one
# fault at a time in a copy of src/ and expects the check to fail naming the planted line,
# and expects the copy without a fault to pass.
cmake_policy(VERSION 3.16)
set(check ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

function(run_check tree out_code out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} "-DLAYERS=${LAYERS}" -P ${check}
    RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_code} ${code} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE_DIR}/src DESTINATION ${WORK}/clean)
run_check(${WORK}/clean code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the check refuses the tree as it is:\n${text}")
endif()

# Each case: a file, the text appended to it (SEMI stands for a semicolon, which would split
# the list) and what the failure must name.
set(cases
  "grid/cell_set.cpp|#include \"stages/fill/fill.hpp\"|src/grid/cell_set.cpp: #include \"stages/fill/fill.hpp\" (grid lies below stages)"
  "stages/water/water.cpp|#include \"stages/fill/fill.hpp\"|which lead back to stages/water"
  "stages/mines/mines.cpp|namespace brimsolt::stages::roads {\nint planted() { return 1SEMI }\n}|src/stages/mines/mines.cpp:"
  "grid/cell_set.hpp|namespace brimsolt::generator { class MapStateSEMI int planted()SEMI }|src/grid/cell_set.hpp:"
  "grid/cell_set.hpp|namespace brimsolt::generator {\n// a comment\nclass MapStateSEMI\nnamespace detail {\nstruct AheadSEMI\n}\ninline int planted() { return 1SEMI }\n}|src/grid/cell_set.hpp:")
set(index 0)
foreach(entry IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 planted)
  list(GET parts 2 named)
  string(REPLACE "\\n" "\n" planted "${planted}")
  string(REPLACE "SEMI" "\;" planted "${planted}")
  set(tree ${WORK}/case${index})
  file(COPY ${WORK}/clean/src DESTINATION ${tree})
  file(APPEND ${tree}/src/${file} "\n${planted}\n")
  run_check(${tree} code text)
  string(REGEX REPLACE "[ \n]+" " " flat "${text}")
  if(code EQUAL 0)
    message(FATAL_ERROR "case ${index}: the check passes ${file} with:\n${planted}")
  endif()
  string(FIND "${flat}" "${named}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${index}: the failure does not name \"${named}\":\n${text}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()

# Declarations ahead of another folder's names pass, on one line or in a block.
set(tree ${WORK}/ahead)
file(COPY ${WORK}/clean/src DESTINATION ${tree})
file(APPEND ${tree}/src/grid/cell_set.hpp
  "\nnamespace brimsolt::generator { class MapState; struct Other; }\nnamespace brimsolt::stages::roads {\n// the road state\nstruct RoadState;  // ahead\nenum class Kind : int;\n}  // namespace brimsolt::stages::roads\n")
run_check(${tree} code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "declarations ahead are refused:\n${text}")
endif()
file(REMOVE_RECURSE ${WORK})
