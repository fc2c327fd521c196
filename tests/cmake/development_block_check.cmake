# The README's Development block, as written: each of its configure commands is run from a
# directory that stands for the source tree, each build is of a directory the block has
# configured before, each test run of one it has built, and each directory it configures it
# also tests. The builds themselves are left out, as they take minutes.
#   cmake -DSOURCE_DIR=source -DWORK_DIR=scratch -P this
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/README.md readme)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../support/readme_block.cmake)
readme_block("${readme}" "\n## Development\n\n```sh\n" block)

# The source tree's entries, linked, so that "-S ." and the build directories the commands
# name resolve as they do in a checkout without writing into it.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^build")
    file(CREATE_LINK ${SOURCE_DIR}/${entry} ${WORK_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()

# Lists hold the lines and their commands, so the semicolons of the commands stand aside.
string(REPLACE ";" "<semicolon>" block "${block}")
string(REPLACE "\n" ";" lines "${block}")
set(configured)
set(built)
set(tested)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
  string(REPLACE "&&" "\n" commands "${line}")
  string(REPLACE "\n" ";" commands "${commands}")
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    string(REPLACE "<semicolon>" ";" command "${command}")
    if(command STREQUAL "")
      continue()
    elseif(command MATCHES "^cmake -S \\. -B ([^ ]+)")
      set(dir ${CMAKE_MATCH_1})
      execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${WORK_DIR}
                      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "README: \"${command}\" failed:\n${output}${errors}")
      endif()
      list(APPEND configured ${dir})
    elseif(command MATCHES "^(cmake --build|ctest --test-dir) ([^ ]+)")
      # A build needs a configured directory, a test run a built one.
      set(dir ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 STREQUAL "cmake --build")
        set(step built)
        set(before configured)
      else()
        set(step tested)
        set(before built)
      endif()
      list(APPEND ${step} ${dir})
      if(NOT dir IN_LIST ${before})
        message(FATAL_ERROR "README: \"${command}\" needs ${dir}, which the block has not "
                            "${before} (${${before}})")
      endif()
    else()
      message(FATAL_ERROR "README: a Development command not understood: ${command}")
    endif()
  endforeach()
endforeach()
foreach(dir IN LISTS configured)
  if(NOT dir IN_LIST tested)
    message(FATAL_ERROR "README: the Development block configures ${dir} but does not test it")
  endif()
endforeach()
if(NOT configured)
  message(FATAL_ERROR "README: the Development block configures nothing")
endif()
