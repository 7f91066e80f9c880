// A fixture for tests on the fake platform: a launcher at C:\Games\Q8\Q8.exe,
// and after every test a check that nothing it opened is left open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_platform.h"
#include "tests/presence_names.h"

constexpr char kLauncherPath[] = "C:\\Games\\Q8\\Q8.exe";

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the launcher as its start-up code does, with the tail of the given
  // command line, and answers its exit code.
  static int RunLauncher(const std::u16string& commandLine = u"\"C:\\Games\\Q8\\Q8.exe\"");
  // The game (or the companion) holds its presence semaphore from atMs on (or
  // from the start, already), until untilMs if that is given.
  static void PresentBetween(const std::string& name, std::uint64_t atMs,
                             std::uint64_t untilMs = UINT64_MAX, bool already = false);
  // The game already runs when the launcher starts and closes at ms.
  static void GameRunsUntil(std::uint64_t ms) { PresentBetween(kGamePresence, 0, ms, true); }
  // Another program opens the quit event at atMs, sets it and keeps it open.
  static void QuitAt(std::uint64_t atMs);
};
