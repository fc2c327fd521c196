# Installs the build into a scratch prefix and uses it the way a host project
# does. One step per run, chosen by STEP:
#   install          cmake --install, then checks the installed tree, the
#                    library's SONAME and exports and runs the installed quorix-run
#   cmake_host       builds and runs host/ through find_package(quorix_scaler)
#   pkg_config_host  builds and runs host/host.c with the flags of pkg-config
# The other variables come from tests/extra.cmake.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(host_dir ${CMAKE_CURRENT_LIST_DIR}/host)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  got      \"${actual}\"\n  expected \"${expected}\"")
  endif()
endfunction()

# Hosts run with no library path from the environment: the run paths must do.
function(run_host host)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${host})
  expect_equal("output of ${host}" "${run_output}" "host ok\n")
endfunction()

# The dynamic-section entries of file whose tag matches tags, as "TAG [value]"
# (GNU and LLVM readelf align the columns differently).
function(dynamic_entries file tags out)
  run(${READELF} -d ${file})
  string(REGEX MATCHALL "\\((${tags})\\)[^\n]*" lines "${run_output}")
  list(TRANSFORM lines REPLACE "^\\(([A-Z]+)\\)[^[]*(\\[.*\\])$" "\\1 \\2")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  # Installed under one name and used under another: nothing in the package
  # may depend on the prefix it was installed to.
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staging)
  file(RENAME ${WORK_DIR}/staging ${prefix})

  # Only the package: no tests, benchmarks or examples.
  file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
  list(TRANSFORM installed REPLACE "Targets-[a-z]+\\.cmake$" "Targets-CONFIG.cmake")
  list(SORT installed)
  set(lib libquorix_scaler.so)
  set(cmake_dir ${LIBDIR}/cmake/quorix_scaler)
  set(expected
    ${BINDIR}/quorix-run
    ${INCLUDEDIR}/quorix_scaler.h
    ${cmake_dir}/quorix_scalerConfig.cmake
    ${cmake_dir}/quorix_scalerConfigVersion.cmake
    ${cmake_dir}/quorix_scalerTargets-CONFIG.cmake
    ${cmake_dir}/quorix_scalerTargets.cmake
    ${LIBDIR}/${lib}
    ${LIBDIR}/${lib}.${VERSION_MAJOR}
    ${LIBDIR}/${lib}.${VERSION}
    ${LIBDIR}/pkgconfig/quorix_scaler.pc)
  list(SORT expected)
  expect_equal("installed files" "${installed}" "${expected}")

  # The link chain ends at the one real file, whose SONAME hosts record.
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${lib} link)
  expect_equal("${lib} points to" "${link}" "${lib}.${VERSION_MAJOR}")
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${lib}.${VERSION_MAJOR} link)
  expect_equal("${lib}.${VERSION_MAJOR} points to" "${link}" "${lib}.${VERSION}")
  set(library ${prefix}/${LIBDIR}/${lib}.${VERSION})
  if(IS_SYMLINK ${library})
    message(FATAL_ERROR "${library} is a link")
  endif()
  dynamic_entries(${library} SONAME soname)
  expect_equal("SONAME" "${soname}" "SONAME [${lib}.${VERSION_MAJOR}]")

  # The library exports exactly the functions its installed header declares.
  file(READ ${prefix}/${INCLUDEDIR}/quorix_scaler.h header)
  string(REGEX MATCHALL "QUORIX_API [a-z_]+ quorix_[a-z_]+\\(" declared "${header}")
  list(TRANSFORM declared REPLACE "^QUORIX_API [a-z_]+ (quorix_[a-z_]+)\\($" "T \\1")
  list(SORT declared)
  list(LENGTH declared count)
  expect_equal("functions declared in the header" "${count}" "14")
  run(${NM} -D --defined-only ${library})
  string(REGEX MATCHALL "[^\n]+" defined "${run_output}")
  list(TRANSFORM defined REPLACE "^[0-9a-f]+ " "")
  list(SORT defined)
  expect_equal("symbols defined by ${library}" "${defined}" "${declared}")

  # quorix-run finds the library beside it through a run path relative to
  # itself, searched before the environment's: a decoy on LD_LIBRARY_PATH is
  # never opened.
  set(tool ${prefix}/${BINDIR}/quorix-run)
  dynamic_entries(${tool} "RPATH|RUNPATH" rpath)
  expect_equal("run path of quorix-run" "${rpath}" "RPATH [${RUN_PATH}]")
  set(script ${WORK_DIR}/readback.txt)
  file(WRITE ${script} "wr i_rescaler.config.res_owidth 500\nrr i_rescaler.config.res_owidth\n")
  file(WRITE ${WORK_DIR}/decoy/${lib}.${VERSION_MAJOR} "not a library\n")
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${WORK_DIR}/decoy
      ${tool} ${script} ${WORK_DIR}/readback_out.txt)
  file(READ ${WORK_DIR}/readback_out.txt out_script)
  expect_equal("output script of quorix-run" "${out_script}"
               "rr i_rescaler.config.res_owidth 0500\n")

elseif(STEP STREQUAL "cmake_host")
  set(build ${WORK_DIR}/cmake_host)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${host_dir} -B ${build} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_EXE_LINKER_FLAGS=${HOST_LINK_FLAGS}"
      -DCMAKE_PREFIX_PATH=${prefix} -DQUORIX_VERSION=${VERSION}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  run(${CMAKE_COMMAND} --build ${build})
  run_host(${build}/host)

elseif(STEP STREQUAL "pkg_config_host")
  if(NOT PKG_CONFIG)
    message("SKIPPED: pkg-config not found, the pkg-config host is not built")
    return()
  endif()
  # Only the scratch prefix's files, never a quorix_scaler.pc of the system.
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
  run(${PKG_CONFIG} --modversion quorix_scaler)
  expect_equal("pkg-config version" "${run_output}" "${VERSION}\n")
  run(${PKG_CONFIG} --cflags --libs quorix_scaler)
  separate_arguments(flags UNIX_COMMAND "${run_output}")
  run(${PKG_CONFIG} --variable=libdir quorix_scaler)
  string(STRIP "${run_output}" libdir)
  cmake_path(NORMAL_PATH libdir)
  separate_arguments(link_flags UNIX_COMMAND "${HOST_LINK_FLAGS}")
  set(build ${WORK_DIR}/pkg_config_host)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  run(${C_COMPILER} -Wall -Wextra -Werror ${host_dir}/host.c -o ${build}/host ${flags}
      ${link_flags} -Wl,-rpath,${libdir})
  run_host(${build}/host)

else()
  message(FATAL_ERROR "unknown STEP \"${STEP}\"")
endif()
