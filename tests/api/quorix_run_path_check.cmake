# The run path of quorix-run in the build tree: the tool's own directory and nothing else, as
# DT_RPATH, which is searched before LD_LIBRARY_PATH. An empty entry would be the current
# directory, where a stranger's library could be loaded.
#   cmake -DTOOL=build/quorix-run -DREADELF=readelf -P this
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${READELF} -d ${TOOL} RESULT_VARIABLE result OUTPUT_VARIABLE dynamic
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${TOOL} failed:\n${errors}")
endif()
# Each entry as "TAG [value]" (GNU and LLVM readelf align the columns differently).
string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" entries "${dynamic}")
list(TRANSFORM entries REPLACE "^\\(([A-Z]+)\\)[^[]*(\\[.*\\])$" "\\1 \\2")
if(NOT entries STREQUAL "RPATH [$ORIGIN]")
  message(FATAL_ERROR "the run path of quorix-run is \"${entries}\", not \"RPATH [$ORIGIN]\":\n"
                      "${dynamic}")
endif()
