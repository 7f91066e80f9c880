// Checks shared by the end-to-end scenarios.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/exit_codes.h"
#include "tests/e2e/harness.h"

// The launcher's -1 as a Windows parent sees it.
constexpr DWORD kStartFailedCode = static_cast<DWORD>(kExitStartFailed);

// Waits up to timeoutMs for a process to end (what: why it should have), and
// checks it ended with code.
inline void ExpectEnds(const Process& process, DWORD timeoutMs, DWORD code = 0,
                       const char* what = "") {
  DWORD ended = 1234;
  EXPECT_TRUE(process.Wait(timeoutMs, &ended)) << what;
  EXPECT_EQ(ended, code) << what;
}

// The quit tool answers 0, and the launcher ends with 0 within timeoutMs.
inline void ExpectQuitEnds(const Process& launcher, DWORD timeoutMs) {
  EXPECT_EQ(RunTool(BesideLauncher("Q8Quit.exe")), 0u);
  ExpectEnds(launcher, timeoutMs);
}

// Starts the folder's launcher with arguments, lets the game announce itself
// and checks that the launcher watches it until the quit tool ends it.
inline void ExpectWatchesUntilQuit(const GameFolder& folder, const std::string& arguments = "") {
  Process launcher = folder.StartLauncher(arguments);
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  Sleep(500);
  EXPECT_TRUE(launcher.Running()) << "the launcher stays while the game runs";
  ExpectQuitEnds(launcher, 10000);
}

// Waits up to timeoutMs for the launcher to end, checks it ended with 0, and
// answers how long after since it did (0xFFFFFFFF: it did not).
inline DWORD EndedAfter(const Process& launcher, DWORD since, DWORD timeoutMs) {
  DWORD code = 1234;
  const bool ended = launcher.Wait(timeoutMs, &code);
  EXPECT_EQ(code, 0u);
  return ended ? GetTickCount() - since : 0xFFFFFFFF;
}

// The launcher ends with 0 as a grace period that began when the game (and
// the companion) went at since runs out. since is when the presence went, as
// its holder tells it, not when this program saw the game's process go: a
// loaded machine delays that past the launcher's own look, which would make a
// correct launcher end "early". Whatever else it waits for, the launcher
// cannot end sooner than the grace period after the presence went.
inline void ExpectEndedByGracePeriodAfter(const Process& launcher, DWORD since) {
  const DWORD after = EndedAfter(launcher, since, 30000);
  EXPECT_GE(after, kGraceEndsFromMs);
  EXPECT_LE(after, kGraceEndsByMs);
}

// What a launcher that showed no box did instead, for a failure's message.
inline std::string WithoutABox(const Process& launcher) {
  DWORD code = 0;
  char what[80] = "the launcher still runs";
  if (launcher.Wait(0, &code)) {
    std::snprintf(what, sizeof what, "the launcher ended with 0x%08lX", code);
  }
  return what + std::string(TestGameAlive() ? ", and a test game runs" : ", and no test game runs");
}

// Waits up to timeoutMs for the launcher's message box saying it failed to
// start the folder's game for the reason given, notes when it was seen (in
// seenAt, if given), checks its caption, text and style (the error icon, the
// OK button alone, no owner window), presses OK and checks that the launcher
// then ends with -1.
inline void ExpectFailureBox(const Process& launcher, const GameFolder& folder, DWORD timeoutMs,
                             const std::string& reason, DWORD* seenAt = nullptr) {
  MessageBoxSeen box;
  ASSERT_TRUE(WaitForMessageBox(launcher.id(), timeoutMs, &box)) << WithoutABox(launcher);
  if (seenAt != nullptr) *seenAt = box.seenAt;
  EXPECT_EQ(box.caption, "Game Launch Error");
  EXPECT_EQ(box.text, "Failed to start " + folder.Path("Q8Main.EXE") + "!\r\n( " + reason + " )");
  testing::Test::RecordProperty("box_icon_matches", box.iconScores);
  EXPECT_EQ(box.icon, "error") << "how well each icon matched: " << box.iconScores;
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_TRUE(launcher.Running()) << "the launcher waits until the box is closed";
  PressOk(box.window);
  ExpectEnds(launcher, 10000, kStartFailedCode);
}
