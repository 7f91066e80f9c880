# Fails unless every scenario the end-to-end test program defines (as its
# --gtest_list_tests says, which LIST runs; those ONLY matches, if set), but
# those in SKIPPED, passed in
# one of the GoogleTest reports in RESULTS: a report never written, a scenario
# no test selects (one its sources hide from the search for TEST), and one
# that did not run (disabled, skipped) all fail. When Q8_E2E_TESTS picked some
# tests, the scenarios those selected (every one their reports name) must pass.
#   cmake -DRESULTS=DIR "-DLIST=COMMAND|ARGUMENT..." [-DSKIPPED=SUITE.NAME|...]
#         [-DONLY=REGEX] -P every_scenario_passed.cmake
string(REPLACE "|" ";" LIST "${LIST}")
string(REPLACE "|" ";" SKIPPED "${SKIPPED}")
execute_process(COMMAND ${LIST} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX REPLACE "[^\n]*# [^\n]*\n" "" listing "${listing}")  # type and value parameters
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
foreach(line ${lines})
  if(line MATCHES "^([A-Za-z0-9_/]+\\.)$")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$")
    list(APPEND defined ${suite}${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT status EQUAL 0 OR NOT defined)
  string(REPLACE ";" " " LIST "${LIST}")
  message(FATAL_ERROR "the test program listed no scenarios (${LIST}: ${status}):\n${listing}")
endif()

file(GLOB reports ${RESULTS}/*.xml)
foreach(report ${reports})
  file(READ ${report} xml)
  # A message's ; or brackets would split or join the list below.
  string(REGEX REPLACE "[];[]" " " xml "${xml}")
  string(REPLACE "<testcase" ";" cases "${xml}")
  list(REMOVE_AT cases 0)
  foreach(case ${cases})
    string(REGEX MATCH "^ name=\"([^\"]*)\"[^>]* classname=\"([^\"]*)\"" _ "${case}")
    set(test ${CMAKE_MATCH_2}.${CMAKE_MATCH_1})
    list(APPEND selected ${test})
    if(case MATCHES "^[^>]* status=\"run\" result=\"completed\"" AND NOT case MATCHES "<failure")
      list(APPEND passed ${test})
    endif()
  endforeach()
endforeach()

set(expected ${defined})
if(NOT "$ENV{Q8_E2E_TESTS}" STREQUAL "")
  set(expected ${selected})
  list(REMOVE_DUPLICATES expected)
endif()
if(ONLY)
  list(FILTER expected INCLUDE REGEX "${ONLY}")
endif()
list(REMOVE_ITEM expected ${SKIPPED} "")
set(missing ${expected})
list(REMOVE_ITEM missing ${passed} "")
list(LENGTH expected all)
list(LENGTH missing left)
list(LENGTH selected runs)
math(EXPR count "${all} - ${left}")
message("scenarios: ${count} of the ${all} expected passed (${runs} results)")
if(all EQUAL 0 OR missing)
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "not passed (failed, skipped, disabled or selected by no test): ${missing}")
endif()
