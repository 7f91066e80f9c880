# The end-to-end scenario table and the CTest tests it makes, one for each
# line, under the same names on a Linux host (under Wine, side by side) and on
# Windows (one line after another, as named objects are per session). A line,
# a GoogleTest filter with optionally @LANG, runs as TESTING.md says (which
# scenarios share one, how it is named, what * runs); each takes at most
# about 40 s on its own.
set(E2E_SCENARIOS
    Launch.AGameThatNeverAnnouncesItselfTimesOut
    Launch.ARenamedLauncherStartsTheGameAndTimesOut
    Residency.TheCompanionKeepsTheLauncherResident
    Residency.WithItsQuitEventNameTakenTheLauncherStillWatchesQuietly
    Residency.AGameRestartedEightSecondsLaterKeepsTheLauncherResident:Binary.*:Launch.ASecondLauncherEndsAtOnceAndLaunchesNothing:Residency.AGameRunAsAdministratorIsSeenByTheLauncherThatStartedIt:Residency.ALauncherStartedBesideAGameRunAsAdministratorStartsNoSecondGame
    *
    Hostile.AStormOfLaunchersLeavesExactlyOneResident:Hostile.AnInstanceEventNameTakenByAMutexKeepsTheLauncherQuiet:Launch.AMissingGameIsReportedInAMessageBox:Launch.HandsTheGameExactlyItsTail:Launch.NoArgumentsHandTheGameAnEmptyTail:Hostile.ADllPlantedInTheGameFolderIsNotLoadedByTheLauncher
    Hostile.FoldersUpToThePathLimitWorkAndOneBytePastItFailsThroughTheMessageBox:Residency.TheQuitToolEndsAWatchingLauncherAndLeavesTheGameRunning:Doctor.SeesTheRightSemaphoreAndNamesEachMistake:Doctor.WaitReportsWhenALateGameAppeared:Doctor.AloneInItsConsoleItWaitsForAKeyAndBesideACommandPromptItDoesNot:Residency.TheQuitToolSaysAGracePeriodOutlastsAShortWaitAndWaitsOutAFullOne
    AnyScript.TheGameStartsFromAnyFolderWithItsArgumentsAndTheBoxNamesItsTruePath:Doctor.InAnyScriptFolderShowsTheBytesAndFindsWhatTheLauncherFinds
    Residency.AGameWhoseSemaphoreGrantsNothingKeepsTheLauncherAndAnotherStartsNoSecondGame
    # Under code page 932 too: a folder in any script, and the named objects
    # the launcher and its tools share.
    AnyScript.TheGameStartsFromAnyFolderWithItsArgumentsAndTheBoxNamesItsTruePath:Doctor.InAnyScriptFolderShowsTheBytesAndFindsWhatTheLauncherFinds:Launch.ASecondLauncherEndsAtOnceAndLaunchesNothing:Launch.HandsTheGameExactlyItsTail:Residency.TheQuitToolEndsAWatchingLauncherAndLeavesTheGameRunning@ja_JP.UTF-8)

# Scenarios that Wine cannot show (it lets anyone wait on any semaphore): on a
# Linux host each has a line of its own, skipped when the test program answers
# 77; the Windows job must pass them.
set(E2E_WINDOWS_ONLY
    Residency.AGameWhoseSemaphoreGrantsNothingKeepsTheLauncherAndAnotherStartsNoSecondGame)

# The tests GROUP.SCENARIO for each line, run for ARCH (win32 or win64) by the
# test program PROGRAM, with the fixtures NEEDS besides their own, GROUP: its
# setup clears their reports, its cleanup, GROUP.every-scenario-passed, fails
# unless every scenario the program lists passed on some line. On a Linux host
# they run under Wine, each line in a prefix of its own or, with GROUP
# e2e-serial, all in the one prefix of that name, one after another, as on
# Windows. SHIPPED, if set, is the Q8.exe that ships, whose file the Binary
# checks read.
function(q8_scenario_tests group arch program shipped needs)
  set(results ${CMAKE_BINARY_DIR}/${group}-results)
  set(names "")
  set(index 0)
  # What * leaves out: every scenario another line names.
  set(named ${E2E_SCENARIOS})
  list(FILTER named EXCLUDE REGEX "^\\*")
  list(TRANSFORM named REPLACE "@.*" "")
  string(REPLACE ":" ";" named "${named}")
  list(REMOVE_DUPLICATES named)
  list(JOIN named ":" named)
  # Paths as the test program sees them: on a Linux host, through Wine's Z:
  # drive. Without the shipped file, a Windows host's x64 build leaves the
  # checks of the file to its x86 build.
  set(drive "")
  set(unchecked "")
  set(skipped "")
  if(NOT CMAKE_HOST_WIN32)
    set(drive Z:)
    set(wine bash ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
    set(skipped ${E2E_WINDOWS_ONLY})
  elseif(arch STREQUAL "win64" AND NOT shipped)
    set(unchecked Binary)
  endif()
  set(shipped_environment "")
  if(shipped)
    string(REPLACE "/" "\\" shipped_environment "Q8_E2E_SHIPPED=${drive}${shipped}")
  endif()
  foreach(line ${E2E_SCENARIOS})
    math(EXPR index "${index} + 1")
    string(REGEX MATCH "^([^@]*)@?(.*)$" _ "${line}")
    set(filter ${CMAKE_MATCH_1})
    set(lang ${CMAKE_MATCH_2})
    set(environment ${shipped_environment})
    string(REPLACE ":" ";" scenarios "${filter}")
    list(GET scenarios 0 name)
    list(LENGTH scenarios more)
    if(filter STREQUAL "*")
      set(name others)
      set(filter "*-${named}")
    endif()
    set(name ${group}.${name})
    if(more GREATER 1)
      math(EXPR more "${more} - 1")
      string(APPEND name "+${more}")
    endif()
    if(lang)
      string(APPEND name "@${lang}")
      # The tests check that Wine took the code page the locale stands for: a
      # missing locale would quietly leave them on the default one.
      list(PREPEND environment Q8_E2E_CODE_PAGE=932)
    else()
      set(lang C.UTF-8)
    endif()
    # The line * leaves out the unchecked suite already, as a line names it.
    if(unchecked AND NOT filter MATCHES "^\\*-")
      list(REMOVE_ITEM scenarios ${unchecked}.*)
      list(JOIN scenarios ":" filter)
      if(NOT filter)
        continue()
      endif()
    endif()
    string(REPLACE "/" "\\" report "${drive}${results}/${index}.xml")
    set(arguments --gtest_filter=${filter} --gtest_output=xml:${report})
    if(CMAKE_HOST_WIN32)
      # Windows keeps one code page for the whole system.
      if(NOT lang STREQUAL "C.UTF-8")
        continue()
      endif()
      add_test(NAME ${name} COMMAND ${program} ${arguments})
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK q8_session)
    elseif(group STREQUAL "e2e-serial")
      add_test(NAME ${name} COMMAND ${wine} shared ${arch} ${group} ${lang} ${program} ${arguments})
    else()
      add_test(NAME ${name} COMMAND ${wine} scenario ${arch} ${name} ${lang} ${program} ${arguments})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "e2e;${group}" ENVIRONMENT
                         "${environment}" FIXTURES_REQUIRED "${group};${needs}")
    if(filter IN_LIST skipped)
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    list(APPEND names ${name})
  endforeach()
  set(list ${program} --gtest_list_tests)
  if(NOT CMAKE_HOST_WIN32)
    set(list ${wine} scenario ${arch} ${group}.list C.UTF-8 ${list})
  endif()
  # A list in a test's command would split into arguments: | stands for ;.
  string(REPLACE ";" "|" list "${list}")
  string(REPLACE ";" "|" skipped "${skipped}")
  add_test(NAME ${group}.begin COMMAND ${CMAKE_COMMAND} -E rm -rf ${results})
  add_test(NAME ${group}.every-scenario-passed
           COMMAND ${CMAKE_COMMAND} -DRESULTS=${results} "-DLIST=${list}" "-DUNCHECKED=${unchecked}"
                   "-DSKIPPED=${skipped}" -P ${CMAKE_SOURCE_DIR}/cmake/every_scenario_passed.cmake)
  set_tests_properties(${group}.begin PROPERTIES FIXTURES_SETUP ${group} LABELS "e2e;${group}")
  set_tests_properties(${group}.every-scenario-passed PROPERTIES FIXTURES_CLEANUP ${group}
                       FIXTURES_REQUIRED "${needs}" LABELS "e2e;${group}")
  set(${group}_TESTS ${names} PARENT_SCOPE)
endfunction()
