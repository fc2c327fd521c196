# What the README says a processing script does, checked against quorix-run: the register
# names of the datapath table, the first script and its suite check, the warnings that leave
# the result at 0, and the messages of failed reads and writes.
#   cmake -DSTEP=register_names|first_script|warnings|file_failures -DTOOL=quorix-run
#         -DREADME=README.md -DWORK_DIR=scratch -P this
cmake_minimum_required(VERSION 3.25)
file(READ ${README} readme)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../support/readme_block.cmake)

function(expect_readme_says text)
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README does not say: ${text}")
  endif()
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n[${actual}]\ninstead of:\n[${expected}]")
  endif()
endfunction()

# Runs the script s.txt of body in dir, from dir, with the output script out (default
# s.txt.out); sets result, output, errors and out_script.
function(run_script dir body)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUT;STDIN" "")
  if(NOT arg_OUT)
    set(arg_OUT s.txt.out)
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/s.txt "${body}")
  set(feed)
  if(DEFINED arg_STDIN)
    # A pipe, not a file, on the tool's standard input.
    set(feed COMMAND ${CMAKE_COMMAND} -E echo "${arg_STDIN}")
  endif()
  execute_process(${feed} COMMAND ${TOOL} s.txt ${arg_OUT} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(out_script "")
  if(EXISTS ${dir}/${arg_OUT} AND NOT IS_DIRECTORY ${dir}/${arg_OUT})
    file(READ ${dir}/${arg_OUT} out_script)
  endif()
  foreach(name result output errors out_script)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# The value of expression in upper-case hexadecimal, at least digits long.
function(hex_digits expression digits out)
  math(EXPR value "${expression}" OUTPUT_FORMAT HEXADECIMAL)
  string(TOUPPER "${value}" value)
  string(REGEX REPLACE "^0X" "" value "${value}")
  string(LENGTH "${value}" length)
  if(length LESS digits)
    math(EXPR length "${digits} - ${length}")
    string(REPEAT "0" ${length} lead)
    set(value "${lead}${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A 4x4 8-bit frame of one layer and the registers that pass it through every generation.
set(frame_record "#ISP1.width.height.depth.type.layers:\n4\n4\n8\n8\n1\nAAAAAAAAAAAAAAAA")
set(registers
  "wr i_rescaler.config.res_width 4\nwr i_rescaler.config.res_height 4\n"
  "wr i_rescaler.config.res_owidth 4\nwr i_rescaler.config.res_oheight 4\n")
string(CONCAT registers ${registers})
set(empty_record "#ISP1.width.height.depth.type.layers:\n0\n0\n0\n8\n0\n")

if(STEP STREQUAL "register_names")
  # Every name of the datapath's register table, completed by the README's rule, is a
  # register of the width the table gives, 0 after reset unless the table says otherwise.
  string(FIND "${readme}" "| register | bits | meaning |\n|---|---|---|\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README: no register table")
  endif()
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(REPLACE ";" "," rest "${rest}")  # a list holds the rows
  string(REGEX MATCH "\n\\|---\\|---\\|---\\|\n(\\|[^\n]*\n)+" rows "${rest}")
  string(REGEX MATCHALL "\n\\|[^\n]*" rows "${rows}")
  list(REMOVE_AT rows 0)
  set(script "")
  set(expected "")
  set(names 0)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\n\\| ([^|]*) \\| ([^|]*) \\| ([^|]*) \\|$")
      message(FATAL_ERROR "README: register row not understood:${row}")
    endif()
    set(bits "${CMAKE_MATCH_2}")
    set(meaning "${CMAKE_MATCH_3}")
    string(REGEX MATCHALL "`[^`]+`" row_names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS row_names)
      string(REPLACE "`" "" name "${name}")
      if(NOT name MATCHES "^i_")
        set(name "i_rescaler.config.${name}")
      endif()
      if(bits MATCHES "^([0-9]+) x ([0-9]+)$")
        # A table: its last entry.
        set(width ${CMAKE_MATCH_2})
        hex_digits("${CMAKE_MATCH_1} - 1" 1 last)
        set(name "${name}[${last}]")
      else()
        set(width ${bits})
      endif()
      math(EXPR digits "(${width} + 3) / 4")
      hex_digits(0 ${digits} zeros)
      hex_digits("(1 << ${width}) - 1" ${digits} ones)
      if(NOT meaning MATCHES "reset")
        string(APPEND script "rr ${name}\n")
        string(APPEND expected "rr ${name} ${zeros}\n")
      endif()
      string(APPEND script "wr ${name} FFFFFFFF\nrr ${name}\n")
      string(APPEND expected "rr ${name} ${ones}\n")
      math(EXPR names "${names} + 1")
    endforeach()
  endforeach()
  if(names LESS 10)
    message(FATAL_ERROR "README: only ${names} names in the register table")
  endif()
  run_script(${WORK_DIR} "${script}")
  expect_equal("quorix-run of the table's names returned" "${result}" 0)
  expect_equal("quorix-run of the table's names warned" "${errors}" "")
  expect_equal("the table's names read back" "${out_script}" "${expected}")

elseif(STEP STREQUAL "first_script")
  # The README's first.txt, run as the README runs it, prints and writes what the README
  # shows, and the README's suite check fails for it but passes for a clean run.
  readme_block("${readme}" "\n```text first.txt\n" script)
  readme_block("${readme}" "\n```text stderr\n" expected_errors)
  readme_block("${readme}" "\n```text first.txt.out\n" expected_out)
  readme_block("${readme}" "\n```sh check first.txt\n" check)
  set(dir ${WORK_DIR}/source)
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(tool_dir ${TOOL} DIRECTORY)
  file(CREATE_LINK ${tool_dir} ${dir}/build SYMBOLIC)
  file(WRITE ${dir}/first.txt "${script}")
  execute_process(COMMAND build/quorix-run first.txt WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  expect_equal("build/quorix-run first.txt returned" "${result}" 0)
  expect_equal("build/quorix-run first.txt printed" "${output}" "")
  expect_equal("build/quorix-run first.txt wrote on standard error" "${errors}"
               "${expected_errors}")
  file(READ ${dir}/first.txt.out out_script)
  expect_equal("first.txt.out" "${out_script}" "${expected_out}")
  if(EXISTS ${dir}/scaled_0.frm)
    message(FATAL_ERROR "first.txt wrote scaled_0.frm")
  endif()
  expect_readme_says("writes no `scaled_0.frm`")

  string(STRIP "${check}" check)
  execute_process(COMMAND sh -c "${check}" WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "the README's check passes for first.txt: ${check}")
  endif()
  file(WRITE ${dir}/in.frm "${frame_record}")
  file(WRITE ${dir}/first.txt "${registers}indata in.frm\noutdata scaled_\${num}.frm\nprocess\n")
  execute_process(COMMAND sh -c "${check}" WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  expect_equal("the README's check of a clean first.txt returned" "${result}" 0)
  # The clean run's frame goes, so that only a run that got through its unit leaves one and
  # the warning is what the check fails by.
  file(REMOVE ${dir}/scaled_0.frm)
  file(WRITE ${dir}/first.txt
       "wr i_rescaler.config.res_owidht 4\n${registers}indata in.frm\noutdata scaled_\${num}.frm\nprocess\n")
  execute_process(COMMAND sh -c "${check}" WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "the README's check passes for a run that warns: ${check}")
  elseif(NOT EXISTS ${dir}/scaled_0.frm)
    message(FATAL_ERROR "the run that warns did not get through its unit: ${check}")
  endif()

  # A read-back that matches nothing leaves its "rr " alone, also at the end of the file;
  # a table index beyond the table does the same. ra gives eight lower-case digits.
  run_script(${WORK_DIR}/ends "wr i_rescaler.config.res_height 438\nra 8\nrr i_hcoeff[800]\n")
  expect_equal("read-back of a table index beyond the table" "${out_script}"
               "ra 00000008 00000438\nrr ")
  expect_equal("its warning" "${errors}"
               "WARNING: Read LUT index is out of range in i_hcoeff[800]\n")
  run_script(${WORK_DIR}/ends "rr no_such_name\n")
  expect_equal("read-back of a name that matches nothing" "${out_script}" "rr ")
  expect_equal("its warning" "${errors}" "WARNING: Can't save no_such_name index -1\n")
  foreach(text "`Read LUT index is out of range in NAME`" "`Can't save NAME index -1`"
               "or the output script ends in\nit" "(`ra 00000008 00000438`)")
    expect_readme_says("${text}")
  endforeach()

elseif(STEP STREQUAL "warnings")
  # Each of the README's warnings leaves the result at 0, and the run writes what the README
  # says: no frame, no capture, or an empty frame.
  file(WRITE ${WORK_DIR}/in.frm "${frame_record}")
  file(WRITE ${WORK_DIR}/empty.frm "")
  set(cases misspelt unknown_module register_name no_frame)
  set(misspelt_script "${registers}indata in.frm\noutdata o.frm\nproces\n")
  set(misspelt_errors "WARNING: Wrong command in s.txt (6): proces\n")
  set(misspelt_readme "(`Wrong command`)")
  set(unknown_module_script "${registers}indata in.frm\noutdata scaler16 c.frm\nprocess\n")
  set(unknown_module_errors "WARNING: No output of module scaler16 in unit 0: c.frm is not written\n")
  set(unknown_module_readme "(`No output of module NAME in unit N: FILE is not written`)")
  set(register_name_script "wr i_rescaler.config.res_owidht 4\n")
  set(register_name_errors
      "WARNING: Can't write to i_rescaler.config.res_owidht, index: -1 value: 4\n")
  set(register_name_readme "(`Can't write to ...`)")
  set(no_frame_script "${registers}indata empty.frm\noutdata o.frm\noutdata scaler8 c.frm\nprocess\n")
  string(REPEAT "WARNING: Wrong amount of frames 0\n" 3 no_frame_errors)
  set(no_frame_readme "(`Wrong amount of frames 0`)")
  set(no_frame_frame "${empty_record}")
  foreach(case IN LISTS cases)
    file(REMOVE ${WORK_DIR}/o.frm ${WORK_DIR}/c.frm)
    run_script(${WORK_DIR} "${${case}_script}")
    expect_equal("${case}: quorix-run returned" "${result}" 0)
    expect_equal("${case}: quorix-run wrote on standard error" "${errors}" "${${case}_errors}")
    set(frame "")
    if(EXISTS ${WORK_DIR}/o.frm)
      file(READ ${WORK_DIR}/o.frm frame)
    elseif(DEFINED ${case}_frame)
      message(FATAL_ERROR "${case}: no o.frm")
    endif()
    expect_equal("${case}: o.frm" "${frame}" "${${case}_frame}")
    if(EXISTS ${WORK_DIR}/c.frm)
      message(FATAL_ERROR "${case}: a capture was written")
    endif()
    expect_readme_says("${${case}_readme}")
  endforeach()
  expect_readme_says("empty frame, of width, height and layers 0")

elseif(STEP STREQUAL "file_failures")
  # Each failure that a script can bring about without a memory limit, with its exact
  # messages, its result, and the README's form of the message. STREAM is the standard
  # library's text for a failed stream operation, taken from the first case that shows it.
  set(stream "")
  function(failure_case name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCRIPT;OUT;STDIN;RESULT;ERRORS" "README")
    set(dir ${WORK_DIR}/${name})
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${dir}/in.frm "${frame_record}")
    file(WRITE ${dir}/cut.frm "#ISP1.width.height.depth.type.layers:\n2\n")
    set(extra)
    if(arg_OUT)
      list(APPEND extra OUT ${arg_OUT})
    endif()
    if(DEFINED arg_STDIN)
      list(APPEND extra STDIN ${arg_STDIN})
    endif()
    run_script(${dir} "${arg_SCRIPT}" ${extra})
    set(expected "${arg_ERRORS}")
    if(expected MATCHES "STREAM")
      if(stream STREQUAL "")
        string(FIND "${expected}" "STREAM" at)
        string(SUBSTRING "${expected}" 0 ${at} before)
        string(LENGTH "${before}" at)
        string(SUBSTRING "${errors}" 0 ${at} head)
        string(SUBSTRING "${errors}" ${at} -1 tail)
        string(FIND "${tail}" "\n" end)
        string(SUBSTRING "${tail}" 0 ${end} stream)
        if(NOT head STREQUAL before OR stream STREQUAL "")
          message(FATAL_ERROR "${name}: quorix-run wrote on standard error:\n${errors}")
        endif()
        set(stream "${stream}" PARENT_SCOPE)
      endif()
      string(REPLACE "STREAM" "${stream}" expected "${expected}")
    endif()
    if(NOT arg_RESULT EQUAL 0)
      string(APPEND expected "quorix-run: script s.txt failed with result ${arg_RESULT}\n")
    endif()
    expect_equal("${name}: quorix-run returned" "${result}" "${arg_RESULT}")
    expect_equal("${name}: quorix-run wrote on standard error" "${errors}" "${expected}")
    foreach(text IN LISTS arg_README)
      expect_readme_says("${text}")
    endforeach()
  endfunction()
  set(skipped "WARNING: Wrong operation format in s.txt (0): ")

  failure_case(frame_file_open
    SCRIPT "${registers}indata in.frm\noutdata nodir/o.frm\nprocess\n" RESULT 4
    ERRORS "ERROR: FrameB save: unable to open the file nodir/o.frm\n"
    README "| `FrameB save: unable to open the file FILE` | the run ends |")
  failure_case(frame_file_write
    SCRIPT "${registers}indata in.frm\noutdata /dev/full\nprocess\n" RESULT 4
    ERRORS "ERROR: unable to write the frame file /dev/full: No space left on device\n"
    README "| `unable to write the frame file FILE: REASON` | the run ends |"
           "REASON the system's reason\n(`No space left on device`)")
  failure_case(memory_image_make
    SCRIPT "rmb 0 10 nodir/m.bin\n" RESULT 0
    ERRORS "ERROR: Unable to open the input file nodir/m.bin\n${skipped}rmb 0 10 nodir/m.bin\n"
    README "cannot be made | `Unable to open the input file FILE` | the line is skipped |"
           "A skipped line is\nfollowed by `WARNING: Wrong operation format in SCRIPT (N): LINE`.")
  failure_case(memory_image_write
    SCRIPT "rmh 0 10 /dev/full\n" RESULT 0
    ERRORS "ERROR: Unable to write the memory image /dev/full: No space left on device\n${skipped}rmh 0 10 /dev/full\n"
    README "| `Unable to write the memory image FILE: REASON` | the line is skipped |")
  failure_case(memory_image_open
    SCRIPT "wmh 0 nodir/m.txt\n" RESULT 0
    ERRORS "ERROR: Unable to open the input file nodir/m.txt\n${skipped}wmh 0 nodir/m.txt\n"
    README "cannot be opened | `Unable to open the input file FILE` | the line is skipped |")
  # A byte image has the length of its file; a pipe has none to tell, so its read fails.
  failure_case(memory_image_read
    SCRIPT "wmb 0 /dev/stdin\n" STDIN 12345678 RESULT 0
    ERRORS "ERROR: Unable to read the memory image /dev/stdin: STREAM\n${skipped}wmb 0 /dev/stdin\n"
    README "| `Unable to read the memory image FILE: STREAM` | the line is skipped |")
  failure_case(frame_file_read_open
    SCRIPT "indata nodir/x.frm\n" RESULT 4
    ERRORS "ERROR: nodir/x.frm load: unable to open the input file \n\n"
    README "| `FILE load: unable to open the input file ` and an empty line | the run ends |")
  failure_case(frame_file_read
    SCRIPT "indata cut.frm\n" RESULT 4
    ERRORS "WARNING: load from file: file is empty\nERROR: frame file cut.frm: STREAM in s.txt (0): indata cut.frm\n"
    README "| `frame file FILE: STREAM in SCRIPT (N): LINE` | the run ends |")
  failure_case(script_open
    SCRIPT "script nodir/n.txt\n" RESULT 4
    ERRORS "ERROR: Can't open script file nodir/n.txt\n"
    README "| `Can't open script file FILE` | the run ends |")
  failure_case(output_script_open
    SCRIPT "ra 0\n" OUT nodir/out.txt RESULT 4
    ERRORS "ERROR: Can't open output script file nodir/out.txt\n"
    README "| `Can't open output script file FILE` | the run ends |")
  failure_case(output_script_write
    SCRIPT "rr i_rescaler.top.scaler_bits\n" OUT /dev/full RESULT 4
    ERRORS "ERROR: output script /dev/full: No space left on device\n"
    README "| `output script FILE: REASON` | the run fails (result 4) |")
  if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" AND stream MATCHES "^basic_ios::")
    expect_readme_says("(GNU libstdc++: `${stream}`)")
  endif()

else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
