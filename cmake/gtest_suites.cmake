# Run by ctest before it lists the tests (one include per GoogleTest program, which sets the
# ZQ_SUITE_* variables): lists the program's cases and registers one ctest test per suite,
# <program>.<Suite>, running `--gtest_filter=<Suite>.*` in a process of its own.
# The registrations are kept beside the program and listed again only when it was rebuilt.
# A change of the settings the registrations carry (labels, time-out, environment, resources,
# fixtures) lists them again as well.
set(suites_cache "${ZQ_SUITE_PROGRAM}_suites.ctest")
# A suite's ctest time-out is a hang bound, not a measure of the suite: a loaded machine (ctest -j
# at four times the cores with another full run beside it, eight jobs a core) stretches a suite
# to about eight times its quiet time, most of all the live suites that start the terminal and
# the simulator for each case. The bound is the suite's allowance (a case's time for the first
# case, 30 s for each further one) times the load factor, at most 30 minutes. A hang inside a
# case is mostly caught sooner by the case's own bounded waits.
set(load_factor 3)
set(suites_key "# ${ZQ_SUITE_LABELS}|${ZQ_SUITE_TIMEOUT}|${ZQ_SUITE_ENVIRONMENT}|${ZQ_SUITE_RESOURCES}|${ZQ_SUITE_FIXTURES}|x${load_factor}")
string(REPLACE ";" "," suites_key "${suites_key}")
if(EXISTS "${suites_cache}" AND EXISTS "${ZQ_SUITE_PROGRAM}"
   AND NOT "${ZQ_SUITE_PROGRAM}" IS_NEWER_THAN "${suites_cache}")
  file(STRINGS "${suites_cache}" cached_key LIMIT_COUNT 1)
  if(cached_key STREQUAL suites_key)
    include("${suites_cache}")
    return()
  endif()
endif()
execute_process(COMMAND "${ZQ_SUITE_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${ZQ_SUITE_WORKDIR}"
  TIMEOUT 120
  RESULT_VARIABLE list_rc
  OUTPUT_VARIABLE list_out
  ERROR_VARIABLE list_err)
if(NOT list_rc EQUAL 0)
  # A program that cannot list its cases still shows up, as a failing test with its output.
  add_test("${ZQ_SUITE_PREFIX}NOT_LISTED" "${ZQ_SUITE_PROGRAM}" --gtest_list_tests)
  set_tests_properties("${ZQ_SUITE_PREFIX}NOT_LISTED" PROPERTIES
    WORKING_DIRECTORY "${ZQ_SUITE_WORKDIR}" LABELS "${ZQ_SUITE_LABELS}")
  return()
endif()
# Parameter values printed after '#' may hold list separators or brackets: keep only the names.
string(REGEX REPLACE "#[^\n]*" "" list_out "${list_out}")
string(REGEX REPLACE "[][;\\\\]" "_" list_out "${list_out}")
string(REPLACE "\n" ";" lines "${list_out}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      if(NOT DEFINED cases_${suite})
        list(APPEND suites "${suite}")
        set(cases_${suite} 0)
      endif()
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
  endif()
endforeach()
set(registrations "")
foreach(suite IN LISTS suites)
  math(EXPR timeout "${load_factor} * (${ZQ_SUITE_TIMEOUT} + 30 * (${cases_${suite}} - 1))")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  set(test "${ZQ_SUITE_PREFIX}${suite}")
  # Suites named Fault... drive the program under injected faults: label fault as well. They
  # mostly wait through their outages and hangs (minutes of wall time, little processor), so
  # they get a high COST: ctest -j starts them first and the rest of the suite runs beside
  # them instead of after them (without RUN_SERIAL). A hang bound of five minutes more (their
  # outages last the same on a loaded machine).
  set(suite_labels "${ZQ_SUITE_LABELS}")
  set(suite_cost "")
  if(suite MATCHES "^Fault")
    set(suite_labels "${ZQ_SUITE_LABELS};fault")
    math(EXPR timeout "${timeout} + 300")
    set(suite_cost " COST 100000")
  endif()
  string(APPEND registrations
    "add_test([==[${test}]==] [==[${ZQ_SUITE_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${ZQ_SUITE_WORKDIR}]==]"
    " LABELS [==[${suite_labels}]==] TIMEOUT ${timeout}${suite_cost} ENVIRONMENT [==[${ZQ_SUITE_ENVIRONMENT}]==]"
    " RESOURCE_GROUPS [==[${ZQ_SUITE_RESOURCES}]==] FIXTURES_REQUIRED [==[${ZQ_SUITE_FIXTURES}]==])\n")
endforeach()
# Every program is listed in the one scope of the test listing: its counts go, so a suite of the
# same name in a later program is registered too.
foreach(suite IN LISTS suites)
  unset(cases_${suite})
endforeach()
file(WRITE "${suites_cache}" "${suites_key}\n${registrations}")
include("${suites_cache}")
