# Tests that drive the build from outside: the exported symbol set, the public
# header compiled as C, hosts in Python and C, the example script run through
# quorix-run, the tools' own options and run path, the installed package, the
# README's statements and blocks run as written, and the project's configuration.

# test_api loads the shared library with dlopen and lists its symbols, and runs quorix-run.
if(TARGET test_api AND TARGET quorix_scaler)
  add_dependencies(test_api quorix_scaler)
  target_compile_definitions(test_api PRIVATE QUORIX_TEST_LIBRARY="$<TARGET_FILE:quorix_scaler>")
endif()
if(TARGET test_api AND TARGET quorix-run)
  add_dependencies(test_api quorix-run)
  target_compile_definitions(test_api PRIVATE QUORIX_TEST_RUN_TOOL="$<TARGET_FILE:quorix-run>")
endif()

# The public header must compile as C11 too.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/quorix_header_c_check.c
  "#include \"quorix_scaler.h\"\nint quorix_header_c_check(void) { return (int)sizeof(quorix_probe_t); }\n")
add_library(quorix_header_c_check OBJECT ${CMAKE_CURRENT_BINARY_DIR}/quorix_header_c_check.c)
target_include_directories(quorix_header_c_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(quorix_header_c_check PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(quorix_header_c_check PRIVATE -pedantic)

find_package(Python3 COMPONENTS Interpreter)

# An interpreter cannot load a library built with the address sanitizer, as the
# sanitizer and fuzz builds are.
if(Python3_Interpreter_FOUND AND NOT QUORIX_SANITIZE AND NOT QUORIX_FUZZ AND TARGET quorix_scaler)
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

# quorix-run's --help and --version.
if(TARGET quorix-run)
  add_test(NAME tool_quorix_run_help_and_version
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:quorix-run> -DVERSION=${PROJECT_VERSION}
            -DLIBRARY=$<TARGET_SONAME_FILE_NAME:quorix_scaler>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/quorix_run_options_check.cmake)
endif()

# The built quorix-run finds the library beside itself only.
if(TARGET quorix-run AND CMAKE_READELF)
  add_test(NAME tool_quorix_run_build_run_path
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:quorix-run> -DREADELF=${CMAKE_READELF}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/quorix_run_path_check.cmake)
endif()

# The installed package, used as a host project uses it: installed into a
# scratch prefix under the build tree, then a C host is built and run against
# it through find_package and through pkg-config. The hosts link with the
# project's link options, so that they carry the sanitizer runtimes that an
# instrumented library needs.
if(TARGET test_api AND TARGET quorix-run)
  find_program(QUORIX_PKG_CONFIG NAMES pkg-config pkgconf)
  get_directory_property(quorix_host_link_flags DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
  list(JOIN quorix_host_link_flags " " quorix_host_link_flags)
  get_target_property(quorix_run_path quorix-run-installed INSTALL_RPATH)
  set(quorix_install_args
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_package
    -DVERSION=${PROJECT_VERSION} -DVERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    -DBINDIR=${CMAKE_INSTALL_BINDIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
    -DRUN_PATH=${quorix_run_path} -DREADELF=${CMAKE_READELF} -DNM=${CMAKE_NM}
    -DGENERATOR=${CMAKE_GENERATOR} -DC_COMPILER=${CMAKE_C_COMPILER}
    "-DHOST_LINK_FLAGS=${quorix_host_link_flags}")
  if(QUORIX_PKG_CONFIG)
    list(APPEND quorix_install_args -DPKG_CONFIG=${QUORIX_PKG_CONFIG})
  endif()
  foreach(step install cmake_host pkg_config_host)
    add_test(NAME install_package_${step}
      COMMAND ${CMAKE_COMMAND} -DSTEP=${step} ${quorix_install_args}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.cmake)
  endforeach()
  set_tests_properties(install_package_install PROPERTIES FIXTURES_SETUP quorix_installed)
  set_tests_properties(install_package_cmake_host install_package_pkg_config_host PROPERTIES
    FIXTURES_REQUIRED quorix_installed)
  set_tests_properties(install_package_pkg_config_host PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED: pkg-config not found")
endif()

# The README's C host: built from examples/, run, and compared with the README.
if(TARGET host_example)
  add_test(NAME example_host_program
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:host_example>
            -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DSOURCE=${PROJECT_SOURCE_DIR}/examples/host_example.c
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/host_example_check.cmake)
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

# make_zoneplate's --help and usage errors.
if(TARGET make_zoneplate)
  add_test(NAME tool_make_zoneplate_help_and_usage
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:make_zoneplate>
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/make_zoneplate_options
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/make_zoneplate_options_check.cmake)
endif()

# The project's own configuration: the README's Development block and the checks of
# QUORIX_AREAS, each on scratch build directories.
foreach(check development_block areas)
  add_test(NAME configure_${check}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/configure_${check}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/${check}_check.cmake)
endforeach()

# The README's statements about scripts, checked against quorix-run.
if(TARGET quorix-run)
  foreach(step register_names first_script warnings file_failures)
    add_test(NAME readme_${step}
      COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DTOOL=$<TARGET_FILE:quorix-run>
              -DREADME=${PROJECT_SOURCE_DIR}/README.md
              -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/readme_${step}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/api/readme_script_check.cmake)
  endforeach()
endif()

# The README's Python frame file reader on a frame of make_zoneplate.
if(Python3_Interpreter_FOUND AND TARGET make_zoneplate)
  add_test(NAME readme_python_reader
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
            -DMAKE_ZONEPLATE=$<TARGET_FILE:make_zoneplate>
            -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/readme_python_reader
            -P ${CMAKE_CURRENT_SOURCE_DIR}/api/readme_python_reader_check.cmake)
endif()
