# QUORIX_AREAS is checked when the project is configured: an unknown area, or a set that lacks
# what one of its areas needs, stops the configuration with a message that names every area
# and what it needs; a set that holds all it needs configures.
#   cmake -DSOURCE_DIR=source -DWORK_DIR=scratch -P this
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

set(table "frame   needs model, scaler\n    func    needs frame, model, scaler\n"
          "    model   needs frame, scaler\n    script  needs frame, model, scaler, api\n"
          "    api     needs frame, model, scaler, script\n    scaler  needs frame, model\n")
string(CONCAT table ${table})
# Each case: the set, then what the message says of it, or OK for a set that configures.
set(cases
  "scalar" "\"scalar\" is no area"
  "frame model scaler" "\"frame model scaler\" is no area"
  "" "it names no area"
  "frame\\;scaler" "frame needs model\\; scaler needs model"
  "frame\\;model\\;scaler\\;script" "script needs api"
  "frame\\;model\\;scaler\\;api\\;func" "api needs script"
  "frame\\;model\\;scaler\\;script\\;api\\;frame" OK)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
# One build directory for all: the compilers are looked for once.
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} areas)
  list(GET cases ${j} expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
                          "-DQUORIX_AREAS=${areas}" -DQUORIX_BUILD_BENCH=OFF
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(REGEX REPLACE "\n *" " " flat "${errors}")
  if(expected STREQUAL "OK")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "QUORIX_AREAS=\"${areas}\" does not configure:\n${errors}")
    endif()
    continue()
  endif()
  string(FIND "${flat}" "QUORIX_AREAS=\"${areas}\" cannot be built: ${expected}." at)
  string(FIND "${errors}" "${table}" table_at)
  if(result EQUAL 0 OR at EQUAL -1 OR table_at EQUAL -1)
    message(FATAL_ERROR "QUORIX_AREAS=\"${areas}\" returned ${result}:\n${errors}")
  endif()
endforeach()
