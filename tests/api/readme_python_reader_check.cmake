# The README's Python frame file reader, run as written from a directory that holds
# build/examples/scaled_0.frm: it writes its image beside that frame and nothing else, a PPM
# of the frame's size whose samples are the frame's, big-endian.
#   cmake -DPYTHON=python3 -DMAKE_ZONEPLATE=make_zoneplate -DREADME=README.md
#         -DWORK_DIR=scratch -P this
cmake_minimum_required(VERSION 3.25)
file(READ ${README} readme)
file(REMOVE_RECURSE ${WORK_DIR})
set(frames ${WORK_DIR}/build/examples)
file(MAKE_DIRECTORY ${frames})

include(${CMAKE_CURRENT_LIST_DIR}/../support/readme_block.cmake)
readme_block("${readme}" "\n```python\n" reader)
file(WRITE ${WORK_DIR}/reader.py "${reader}")

# A 12-bit frame like the example's output, small.
set(width 6)
set(height 4)
execute_process(COMMAND ${MAKE_ZONEPLATE} ${frames}/scaled_0.frm ${width} ${height} 12
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_zoneplate returned ${result}")
endif()
execute_process(COMMAND ${PYTHON} -B reader.py WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's reader returned ${result}:\n${output}${errors}")
endif()

file(GLOB_RECURSE files RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT files)
set(expected build/examples/scaled_0.frm build/examples/scaled_0.ppm reader.py)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the README's reader left ${files} instead of ${expected}")
endif()

set(ppm_header "P6 ${width} ${height} 4095\n")
string(LENGTH "${ppm_header}" ppm_header_length)
file(READ ${frames}/scaled_0.ppm header LIMIT ${ppm_header_length})
if(NOT header STREQUAL ppm_header)
  message(FATAL_ERROR "the README's reader wrote the header ${header}")
endif()
math(EXPR bytes "${width} * ${height} * 3 * 2")
file(READ ${frames}/scaled_0.ppm image HEX OFFSET ${ppm_header_length})
file(SIZE ${frames}/scaled_0.frm frame_size)
math(EXPR samples_at "${frame_size} - ${bytes}")
file(READ ${frames}/scaled_0.frm samples HEX OFFSET ${samples_at})
string(REGEX REPLACE "(..)(..)" "\\2\\1" samples "${samples}")
string(LENGTH "${image}" length)
math(EXPR length "${length} / 2")
if(NOT length EQUAL bytes OR NOT image STREQUAL samples)
  message(FATAL_ERROR "the README's reader wrote ${length} bytes of samples:\n${image}\n"
                      "instead of the frame's ${bytes}:\n${samples}")
endif()
