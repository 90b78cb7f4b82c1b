# z_gtest_register(<target> LABEL <label> TIMEOUT <seconds> [WINDOW_SUITES <suite>...])
# Registers the GoogleTest cases of <target> with CTest; WINDOW_SUITES are
# program runs in a real window, which keep a core of their own (below). The
# cases are listed when CTest starts (the list is kept until the executable
# changes), so a new TEST or a new test file needs no edit here.
# cmake/test_groups_ctest.cmake turns the list into CTest entries:
#   - by default one entry per case, named Suite.Case;
#   - with Z4410_TEST_GROUPS=1 in the environment (scripts/test sets it) a few
#     entries per executable: a long suite or case alone ("Suite.*",
#     "Suite.Case"), the rest packed into "<target>.groupNN" entries that run
#     many suites in one process. A short suite stays in one process; a long
#     one runs case by case, in parallel, unless cmake/test_whole_suites.txt
#     names it (its cases read one run the suite makes once). Program runs
#     in a window and headless ones are packed into separate groups.
#   - with Z4410_RUN_SLOTS=N in the environment (scripts/test) CTest is run
#     with N slots a core: a program run (label Main) takes one slot, every
#     other entry, and one holding a WINDOW_SUITES suite, N slots; under the
#     sanitizers an entry that starts several copies of the program at once
#     (cmake/test_programs.txt) takes N slots a copy.
# Every entry gets a COST from cmake/test_costs.txt (seconds per suite and
# per case, measured by scripts/test_costs) so that CTest starts the long
# ones first, and writes its results as GoogleTest XML into
# <build>/Testing/gtest/.
set(Z_TEST_COSTS ${CMAKE_SOURCE_DIR}/cmake/test_costs.txt)
set(Z_TEST_GROUPS_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/test_groups_ctest.cmake)
set(Z_TEST_WHOLE_SUITES ${CMAKE_SOURCE_DIR}/cmake/test_whole_suites.txt)
set(Z_TEST_PROGRAMS ${CMAKE_SOURCE_DIR}/cmake/test_programs.txt)

function(z_gtest_register target)
  cmake_parse_arguments(Z "" "LABEL;TIMEOUT" "WINDOW_SUITES" ${ARGN})
  if(Z_SANITIZE)
    set(column 2)
  else()
    set(column 1)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(GENERATE OUTPUT ${base}_groups.cmake CONTENT
"set(z_exe [==[$<TARGET_FILE:${target}>]==])
set(z_target ${target})
set(z_label ${Z_LABEL})
set(z_timeout ${Z_TIMEOUT})
set(z_window_suites \"${Z_WINDOW_SUITES}\")
set(z_column ${column})
set(z_costs [==[${Z_TEST_COSTS}]==])
set(z_whole_file [==[${Z_TEST_WHOLE_SUITES}]==])
set(z_programs_file [==[${Z_TEST_PROGRAMS}]==])
set(z_list [==[${base}_list.txt]==])
set(z_xml_dir [==[${CMAKE_BINARY_DIR}/Testing/gtest]==])
set(z_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${Z_TEST_GROUPS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_groups.cmake)
endfunction()
