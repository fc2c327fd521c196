# Runs the README's C host and checks that the README shows it as it is.
#   cmake -DPROGRAM=host_example -DREADME=README.md -DSOURCE=examples/host_example.c -P this
cmake_minimum_required(VERSION 3.25)
file(READ ${README} readme)
file(READ ${SOURCE} source)

# Every C block of the README is a verbatim piece of the program.
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme_block.cmake)
set(opening "\n```c\n")
set(blocks 0)
while(readme MATCHES "${opening}")
  readme_block("${readme}" "${opening}" block readme)
  string(FIND "${source}" "${block}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README: this C block is not part of ${SOURCE}:\n${block}")
  endif()
  math(EXPR blocks "${blocks} + 1")
endwhile()
if(blocks EQUAL 0)
  message(FATAL_ERROR "README: no C block")
endif()

execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} returned ${result}:\n${output}${errors}")
endif()
set(expected "output 1280x720x3, 12 bits\nscaler8 probe 1280x720x3, 8 bits\n")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed:\n${output}\ninstead of:\n${expected}")
endif()
