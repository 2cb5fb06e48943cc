# Every test has a timeout, so a test that hangs fails within minutes instead
# of at ctest's default of 1500 s. 120 s is far above what any test takes; a
# test that needs longer passes its own TIMEOUT and says why beside it.
# Under the sanitizers every test runs many times slower, so there the
# limit is 600 s.
include(GoogleTest)
if(WMF_SANITIZE)
  set(WMF_TEST_TIMEOUT 600)
else()
  set(WMF_TEST_TIMEOUT 120)
endif()

# A GoogleTest binary: each of its tests a ctest test, with the timeout.
#   wmf_gtest(TARGET [TIMEOUT seconds] [CHILD_PROCESSES gtest-patterns])
# CHILD_PROCESSES names the tests that start wmview, wmwrite or another
# program of the build as a child process ("*" when all do; patterns apart
# by ":"). Valgrind would watch only the test, not the child, so memcheck
# (scripts/test-hostile) leaves them to the sanitizer build, whose programs
# are instrumented as well; it runs the binaries listed in
# memcheck-tests.txt, each with the filter of the tests it can watch.
function(wmf_gtest target)
  cmake_parse_arguments(arg "" "TIMEOUT;CHILD_PROCESSES" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${WMF_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${arg_TIMEOUT})
  if(NOT arg_CHILD_PROCESSES STREQUAL "*")
    set_property(GLOBAL APPEND PROPERTY wmf_memcheck_tests "$<TARGET_FILE:${target}>\t${arg_CHILD_PROCESSES}\n")
  endif()
endfunction()

# memcheck-tests.txt: a line per test binary memcheck runs, its path, a tab
# and the patterns of the tests it must leave out. Written once every
# directory has added its tests.
function(wmf_write_memcheck_tests)
  get_property(lines GLOBAL PROPERTY wmf_memcheck_tests)
  string(REPLACE ";" "" lines "${lines}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/memcheck-tests.txt CONTENT "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL wmf_write_memcheck_tests)

# add_test with the timeout:
#   wmf_add_test(NAME name COMMAND ... [TIMEOUT seconds])
function(wmf_add_test)
  cmake_parse_arguments(arg "" "NAME;TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${WMF_TEST_TIMEOUT})
  endif()
  add_test(NAME ${arg_NAME} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()
