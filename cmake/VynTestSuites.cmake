# Run by ctest before the tests (see vyn_add_test): adds one ctest test per
# GoogleTest suite of a test executable, listed from the executable once it
# (or this script) is newer than the last list. The executable runs each test
# of the suite in a process of its own (testing/test_runner.hpp).
#
# Expects VYN_TEST_EXECUTABLE, VYN_TEST_LABEL and VYN_TEST_SUITES_FILE.

if(NOT EXISTS "${VYN_TEST_EXECUTABLE}")
  add_test("${VYN_TEST_LABEL}:NOT_BUILT" "${VYN_TEST_EXECUTABLE}")
  set_tests_properties("${VYN_TEST_LABEL}:NOT_BUILT" PROPERTIES LABELS "${VYN_TEST_LABEL}")
  return()
endif()

if(NOT EXISTS "${VYN_TEST_SUITES_FILE}" OR "${VYN_TEST_EXECUTABLE}" IS_NEWER_THAN "${VYN_TEST_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VYN_TEST_SUITES_FILE}")
  execute_process(COMMAND "${VYN_TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${VYN_TEST_EXECUTABLE} (${result}):\n${listing}${errors}")
  endif()

  # "Suite.  # TypeParam = ..." starts a suite, "  Test  # GetParam() = ..."
  # is one of its tests.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
      set(enabled_${suite} 0)
    elseif(suite AND line MATCHES "^  ([^ ]+)$")
      math(EXPR count_${suite} "${count_${suite}} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
      endif()
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    set(name "${VYN_TEST_LABEL}:${suite}")
    # Each test has two minutes, as the runner grants it.
    math(EXPR timeout "${count_${suite}} * 120 + 60")
    string(APPEND script "add_test([==[${name}]==] [==[${VYN_TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${VYN_TEST_LABEL}]==] "
                         "TIMEOUT ${timeout} SKIP_RETURN_CODE 77)\n")
    if(suite MATCHES "^DISABLED_|/DISABLED_" OR enabled_${suite} EQUAL 0)
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${VYN_TEST_SUITES_FILE}" "${script}")
endif()

include("${VYN_TEST_SUITES_FILE}")
