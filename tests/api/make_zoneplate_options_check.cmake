# make_zoneplate's help and usage errors, which write no file, and the frame it writes.
#   cmake -DTOOL=make_zoneplate -DWORK_DIR=scratch -P this
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_tool)
  execute_process(COMMAND ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# The files of the scratch directory, hidden ones (a half-written frame file) too.
function(expect_files arguments)
  file(GLOB files RELATIVE ${WORK_DIR} ${WORK_DIR}/* ${WORK_DIR}/.*)
  list(SORT files)
  if(NOT "${files}" STREQUAL "${ARGN}")
    message(FATAL_ERROR "make_zoneplate ${arguments} left \"${files}\" instead of \"${ARGN}\"")
  endif()
endfunction()

set(usage "usage: make_zoneplate OUT.frm [WIDTH HEIGHT [DEPTH]]\n")

# The help, wherever it stands, says what the file, the sizes, the depth and the layers are
# and writes nothing.
run_tool(--help)
set(help "${output}")
foreach(text "${usage}" "into the frame file OUT.frm" "WIDTH x HEIGHT\npixels (each 2 to 65535"
             "1920 x 1080 when not given" "DEPTH bits (1 to 16, 10\nwhen not given)" "3 layers"
             "Layer 0 is a circular zone plate" "layer 1 the same plate in opposite phase"
             "layer 2 a diagonal ramp" "\n  -h, --help  " "\n  --          end the options"
             "\n  0   the frame file was written\n" "\n  1   " "\n  64  usage error")
  string(FIND "${help}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "make_zoneplate --help does not say \"${text}\":\n${help}")
  endif()
endforeach()
foreach(arguments "--help" "-h" "out.frm;4;4;--help")
  run_tool(${arguments})
  if(NOT result EQUAL 0 OR NOT output STREQUAL help OR NOT errors STREQUAL "")
    message(FATAL_ERROR "make_zoneplate ${arguments} returned ${result}:\n${output}${errors}")
  endif()
  expect_files("${arguments}")
endforeach()

# Usage errors: the usage on standard error, status 64, no file.
foreach(arguments "--bogus" "out.frm;--bogus" "-x.frm" "" "out.frm;4" "out.frm;1;4"
                  "out.frm;4;65536" "out.frm;4;4;17" "out.frm;4;4;0" "out.frm;4x;4"
                  "out.frm;4;4;8;1")
  run_tool(${arguments})
  string(FIND "${errors}" "${usage}" at)
  if(NOT result EQUAL 64 OR NOT output STREQUAL "" OR at EQUAL -1)
    message(FATAL_ERROR "make_zoneplate ${arguments} returned ${result}:\n${output}${errors}")
  endif()
  if(arguments MATCHES "^(out.frm;)?(-[^;]*)$")
    string(FIND "${errors}" "make_zoneplate: unknown option ${CMAKE_MATCH_2}\n${usage}" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "make_zoneplate ${arguments} printed:\n${errors}")
    endif()
  endif()
  expect_files("${arguments}")
endforeach()

# After -- a name may begin with '-'; the frame has the sizes, depth and layers asked for.
run_tool(-- -dashed.frm 4 2 8)
if(NOT result EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "make_zoneplate -- -dashed.frm 4 2 8 returned ${result}:\n${output}${errors}")
endif()
expect_files("-- -dashed.frm 4 2 8" "-dashed.frm")
set(header "#ISP1.width.height.depth.type.layers:\n4\n2\n8\n8\n3\n")
string(LENGTH "${header}" header_length)
file(READ ${WORK_DIR}/-dashed.frm record LIMIT ${header_length})
file(SIZE ${WORK_DIR}/-dashed.frm length)
math(EXPR expected "${header_length} + 4 * 2 * 3")
if(NOT record STREQUAL header OR NOT length EQUAL expected)
  message(FATAL_ERROR "make_zoneplate wrote a record of ${length} bytes:\n${record}")
endif()
