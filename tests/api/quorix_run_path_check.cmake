# The run path of quorix-run in the build tree: the tool's own directory and nothing else. An
# empty entry would be the current directory, where a stranger's library could be loaded.
#   cmake -DTOOL=build/quorix-run -DREADELF=readelf -P this
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${READELF} -d ${TOOL} RESULT_VARIABLE result OUTPUT_VARIABLE dynamic
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${TOOL} failed:\n${errors}")
endif()
string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" entries "${dynamic}")
list(LENGTH entries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "quorix-run has ${count} run path entries, not one:\n${dynamic}")
endif()
string(REGEX REPLACE "^[^[]*\\[(.*)\\]$" "\\1" run_path "${entries}")
# Empty entries are looked for in the text, where none can hide.
if(run_path STREQUAL "" OR run_path MATCHES "(^:|::|:$)")
  message(FATAL_ERROR "the run path of quorix-run has an empty entry: [${run_path}]")
endif()
string(REPLACE ":" ";" directories "${run_path}")
foreach(directory IN LISTS directories)
  if(NOT directory STREQUAL "$ORIGIN")
    message(FATAL_ERROR "the run path of quorix-run holds ${directory}: [${run_path}]")
  endif()
endforeach()
