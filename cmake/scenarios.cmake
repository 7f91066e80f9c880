# The end-to-end scenarios as CTest tests: one for each TEST of the test
# program's sources (found there as CMake's gtest_add_tests finds them, so a
# new TEST runs everywhere with no other file touched), named PLACE.SCENARIO
# for each place it runs in, on a Linux host under Wine and on Windows itself.
# The test program's main fails a run whose filter selects no test.
file(GLOB sources ${CMAKE_CURRENT_LIST_DIR}/../tests/e2e/*.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
set(E2E_SCENARIOS "")
foreach(source ${sources})
  file(READ ${source} text)
  string(REGEX MATCHALL "\nTEST(_F)?\\([ \t\r\n]*[A-Za-z0-9_]+,[ \t\r\n]*[A-Za-z0-9_]+" found "${text}")
  foreach(scenario ${found})
    string(REGEX REPLACE "^\nTEST(_F)?\\([ \t\r\n]*([A-Za-z0-9_]+),[ \t\r\n]*" "\\2." scenario "${scenario}")
    list(APPEND E2E_SCENARIOS ${scenario})
  endforeach()
endforeach()

# Under code page 932 too: a folder in any script, and the named objects the
# launcher and its tools share.
set(E2E_CODE_PAGE_932
    AnyScript.TheGameStartsFromAnyFolderWithItsArgumentsAndTheBoxNamesItsTruePath
    Doctor.InAnyScriptFolderShowsTheBytesAndFindsWhatTheLauncherFinds
    Launch.ASecondLauncherEndsAtOnceAndLaunchesNothing Launch.HandsTheGameExactlyItsTail
    Residency.TheQuitToolEndsAWatchingLauncherAndLeavesTheGameRunning)

# Scenarios that Wine cannot show (it lets anyone wait on any semaphore): on a
# Linux host they are skipped when the test program answers 77; the Windows
# job must pass them.
set(E2E_WINDOWS_ONLY
    Residency.AGameWhoseSemaphoreGrantsNothingKeepsTheLauncherAndAnotherStartsNoSecondGame)

# The tests PLACE.SCENARIO, run by the test program PROGRAM with the Q8.exe
# LAUNCHER (if set; else the one beside PROGRAM), with the fixtures NEEDS. On a
# Linux host they run under Wine of FLAVOUR (scripts/wine-run.sh), each in a
# slot of the pool POOL: CTest gives each test one of its prefixes (a resource
# of that name), so that tests side by side never meet, and those one after
# another in a slot meet as on Windows. With SUITES after NEEDS, only the
# scenarios of those suites.
function(q8_scenario_tests place flavour pool program launcher needs)
  # Paths as the test program sees them: on a Linux host, through Wine's Z:
  # drive.
  set(drive "")
  set(runs ${E2E_SCENARIOS})
  if(NOT CMAKE_HOST_WIN32)
    set(drive Z:)
    set(wine bash ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh slot ${flavour} ${pool})
    # Windows keeps one code page for the whole system.
    foreach(scenario ${E2E_CODE_PAGE_932})
      list(APPEND runs ${scenario}@ja_JP.UTF-8)
    endforeach()
  endif()
  set(launcher_environment "")
  if(launcher)
    string(REPLACE "/" "\\" launcher_environment "Q8_E2E_LAUNCHER=${drive}${launcher}")
  endif()
  if(ARGN)
    list(JOIN ARGN "|" only)
    list(FILTER runs INCLUDE REGEX "^(${only})\\.")
  endif()
  set(names "")
  foreach(run ${runs})
    string(REGEX MATCH "^([^@]*)@?(.*)$" _ "${run}")
    set(scenario ${CMAKE_MATCH_1})
    set(lang ${CMAKE_MATCH_2})
    set(name ${place}.${run})
    set(environment ${launcher_environment})
    if(lang)
      # The tests check that Wine took the code page the locale stands for: a
      # missing locale would quietly leave them on the default one.
      list(PREPEND environment Q8_E2E_CODE_PAGE=932)
    else()
      set(lang C.UTF-8)
    endif()
    if(CMAKE_HOST_WIN32)
      add_test(NAME ${name} COMMAND ${program} --gtest_filter=${scenario})
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK q8_session)
    else()
      add_test(NAME ${name} COMMAND ${wine} ${lang} ${program} --gtest_filter=${scenario})
      set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "cpu:10,${pool}:1")
      if(scenario IN_LIST E2E_WINDOWS_ONLY)
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
      endif()
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "e2e;${place}" ENVIRONMENT
                         "${environment}" FIXTURES_REQUIRED "${needs}")
    list(APPEND names ${name})
  endforeach()
  set(${place}_TESTS ${names} PARENT_SCOPE)
endfunction()
