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
#   wmf_gtest(TARGET [TIMEOUT seconds])
function(wmf_gtest target)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${WMF_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()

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
