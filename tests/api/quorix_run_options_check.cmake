# quorix-run's --help and --version: what they print and their exit status,
# and the usage error's status beside them.
#   cmake -DTOOL=quorix-run -DVERSION=0.1 -DLIBRARY=libquorix_scaler.so.0 -P this
cmake_minimum_required(VERSION 3.25)

function(run_tool)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

function(expect_status arguments status)
  if(NOT result STREQUAL "${status}")
    message(FATAL_ERROR "quorix-run ${arguments} returned ${result} instead of ${status}:\n"
                        "${output}${errors}")
  endif()
endfunction()

# The help names every option, the default output script and every exit status.
run_tool(--help)
expect_status(--help 0)
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "quorix-run --help wrote to standard error:\n${errors}")
endif()
set(help "${output}")
foreach(text
    "usage: quorix-run SCRIPT [OUT_SCRIPT] [--debug-dump] [--trace]\n"
    "through ${LIBRARY}.\n"
    "default SCRIPT with \".out\" appended"
    "\n  --debug-dump  " "into the current" "debug_dump_out_MODULE_UNIT.frm"
    "\n  --trace       " "\"final\""
    "\n  -h, --help    " "\n  --version     "
    "\n  --            end the options"
    "\n  0    the script ran to its end\n" "\n  1-4  " "\n  64   usage error"
    "\n  69   the library cannot be loaded")
  string(FIND "${help}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "quorix-run --help does not say \"${text}\":\n${help}")
  endif()
endforeach()
run_tool(-h)
expect_status(-h 0)
if(NOT output STREQUAL help)
  message(FATAL_ERROR "quorix-run -h differs from --help:\n${output}")
endif()

# The version is the project's, whose major number the library's SONAME carries.
run_tool(--version)
expect_status(--version 0)
set(expected "quorix-run ${VERSION} (${LIBRARY})\n")
if(NOT output STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "quorix-run --version printed:\n${output}${errors}\ninstead of:\n${expected}")
endif()

# An unknown option is a usage error: the usage goes to standard error.
run_tool(--no-such-option)
expect_status(--no-such-option 64)
string(FIND "${errors}" "unknown option --no-such-option\nusage: quorix-run" at)
if(NOT output STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "quorix-run --no-such-option printed:\n${output}${errors}")
endif()
