# Tests that drive the built shared library from outside: the exported symbol
# set, the public header compiled as C, a ctypes host in Python and the example
# script run through quorix-run.

# test_api loads the shared library with dlopen and lists its symbols.
if(TARGET test_api)
  add_dependencies(test_api quorix_scaler)
  target_compile_definitions(test_api PRIVATE QUORIX_TEST_LIBRARY="$<TARGET_FILE:quorix_scaler>")
endif()

# The public header must compile as C11 too.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/quorix_header_c_check.c
  "#include \"quorix_scaler.h\"\nint quorix_header_c_check(void) { return (int)sizeof(quorix_probe_t); }\n")
add_library(quorix_header_c_check OBJECT ${CMAKE_CURRENT_BINARY_DIR}/quorix_header_c_check.c)
target_include_directories(quorix_header_c_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(quorix_header_c_check PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(quorix_header_c_check PRIVATE -pedantic)

find_package(Python3 COMPONENTS Interpreter)

# An interpreter cannot load a library built with the address sanitizer.
if(Python3_Interpreter_FOUND AND NOT QUORIX_SANITIZE AND TARGET test_api)
  add_test(NAME api_python_ctypes_host
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/api/host_test.py
            $<TARGET_FILE:quorix_scaler> ${CMAKE_CURRENT_BINARY_DIR}/api_python_host)
endif()

if(Python3_Interpreter_FOUND AND TARGET quorix-run AND TARGET make_zoneplate)
  add_test(NAME api_example_script
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/api/example_test.py
            $<TARGET_FILE:quorix-run> $<TARGET_FILE:make_zoneplate>
            ${PROJECT_SOURCE_DIR}/examples ${CMAKE_CURRENT_BINARY_DIR}/api_example)
endif()

# Under the address sanitizer a refused allocation ends the process unless the sanitizer is
# told to return null; the allocation failure tests run once more with that option.
if(QUORIX_SANITIZE AND TARGET test_frame AND TARGET test_api)
  foreach(program IN ITEMS test_frame test_api)
    add_test(NAME ${program}_allocation_failures
      COMMAND ${program} --gtest_filter=*AllocationFailure*
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${program}_allocation_failures PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1")
  endforeach()
endif()
