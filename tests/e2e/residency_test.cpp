// End-to-end scenarios for the launcher's residency: the real Q8.exe watching
// the test game, the companion's presence and the quit tool.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/instance_guard/event_names.h"
#include "tests/e2e/expect.h"
#include "tests/presence_names.h"

namespace {

// How much longer than a trivial program's run the launcher may take to end
// once told to quit: with an idle machine's run of up to 0.1 s, no more than
// 1 s in all.
constexpr DWORD kQuitMarginMs = 900;

// The launcher of a game that ran for runMs, and when the game had gone.
std::pair<Process, DWORD> RunGameFor(const GameFolder& folder, long runMs) {
  folder.ConfigureGame(0, runMs, runMs);
  Process launcher = folder.StartLauncher();
  EXPECT_TRUE(WaitForTestGame(true, 10000));
  EXPECT_TRUE(WaitForTestGame(false, runMs + 10000));
  return {std::move(launcher), folder.PresenceReleasedAt()};
}

// Holds a presence semaphore made with the descriptor given in SDDL, as a game
// run as administrator holds it, seen by a program that is not elevated: the
// system must refuse that program full access.
Handle HoldWithDescriptor(const char* name, const char* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return Handle();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  Handle semaphore(CreateSemaphoreA(&attributes, 0, 1, name));
  LocalFree(descriptor);
  Handle all(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name));
  EXPECT_EQ(all.get(), nullptr) << "the system must refuse full access";
  return semaphore;
}

// Everyone is refused the right to change it, but may wait on it.
constexpr char kRefusesChange[] = "D:(D;;0x2;;;WD)(A;;0x1F0003;;;WD)";
// Nobody may do anything, not even wait: what a game run as administrator
// makes with its default descriptor is to a launcher that is not.
constexpr char kGrantsNothing[] = "D:";

// The quit tool answers once the launcher has let go of its events and one
// more poll has passed; its process is gone by then, but for a machine under
// load, where ending a process takes a moment longer.
constexpr DWORD kEndedWithinMs = 1000;

// A launcher that sees the game stays, shows no box, and acts on a quit at
// once: the quit tool, waiting up to 10 s, answers 0 with the launcher ended.
// One still in its start-up wait would defer the quit for 30 s.
void ExpectResidentThenEndedByTheWaitingQuitTool(const Process& launcher) {
  Sleep(1500);
  EXPECT_TRUE(launcher.Running());
  MessageBoxSeen box;
  EXPECT_FALSE(WaitForMessageBox(launcher.id(), 0, &box)) << box.text;
  const DWORD start = GetTickCount();
  EXPECT_EQ(QuitTool("--wait 10"), kQuitTold);
  testing::Test::RecordProperty("quit_tool_ms", GetTickCount() - start);
  ExpectEnds(launcher, kEndedWithinMs, 0, "the launcher has ended when the tool returns");
}

// A launcher that starts a game which announces nothing, for which the test
// then holds the game's semaphore with the descriptor sddl, as a game run as
// administrator would, in presence: the launcher sees it, as the tool ending
// it shows.
void ExpectSeenWhenHeldWith(const GameFolder& folder, const char* sddl, Handle* presence) {
  Process launcher = folder.StartLauncher();
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  *presence = HoldWithDescriptor(kGamePresence, sddl);
  ASSERT_NE(presence->get(), nullptr);
  ExpectResidentThenEndedByTheWaitingQuitTool(launcher);
}

void ExpectAnotherLauncherStartsNoSecondGame(const GameFolder& folder) {
  Job job;
  ExpectResidentThenEndedByTheWaitingQuitTool(folder.StartLauncher("", &job));
  EXPECT_EQ(job.ProcessesEver(), 1u) << "the launcher alone, no second game";
}

// The access entries of a descriptor in SDDL ("(A;;...)(A;;...)"), without
// the list's flags; "" when there is no list or it cannot be read.
std::string AccessEntries(PSECURITY_DESCRIPTOR descriptor) {
  char* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "";
  }
  std::string sddl = text;
  LocalFree(text);
  return sddl.find('(') == std::string::npos ? "" : sddl.substr(sddl.find('('));
}

}  // namespace

TEST(Residency, TheLauncherEndsAGracePeriodAfterTheGameExits) {
  GameFolder folder;
  const auto [launcher, gone] = RunGameFor(folder, 2000);
  ExpectEndedByGracePeriodAfter(launcher, gone);
}

TEST(Residency, TheCompanionKeepsTheLauncherResident) {
  Handle companion(CreateSemaphoreA(nullptr, 0, 1, kCompanionPresence));
  ASSERT_NE(companion.get(), nullptr);
  GameFolder folder;
  const Process launcher = RunGameFor(folder, 1000).first;
  Sleep(17000);  // longer than a grace period
  EXPECT_TRUE(launcher.Running());
  companion.reset();
  ExpectEndedByGracePeriodAfter(launcher, GetTickCount());
}

TEST(Residency, AGameRestartedEightSecondsLaterKeepsTheLauncherResident) {
  GameFolder folder;
  const auto [launcher, gone] = RunGameFor(folder, 2000);
  Sleep(8000);
  folder.ConfigureGame(0, -1, 60000);
  Process game = folder.Start("Q8Main.EXE");
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  // Until 17 s after the game went, longer than a grace period; on a slow
  // machine that may be past already.
  const DWORD since = GetTickCount() - gone;
  if (since < 17000) Sleep(17000 - since);
  EXPECT_TRUE(launcher.Running()) << "the grace period saw the game return";
  EXPECT_EQ(folder.GameStarts().size(), 2u);
  ExpectQuitEnds(launcher, 5000);
}

TEST(Residency, TheQuitToolEndsAWatchingLauncherAndLeavesTheGameRunning) {
  // No launcher runs yet: each call answers at once and changes nothing.
  const std::pair<const char*, int> noLauncher[] = {
      {"", kQuitNoLauncher}, {"--wait 10", kQuitNoLauncher}, {"--wait ten", kQuitFailed}};
  for (const auto& [arguments, code] : noLauncher) {
    // Up to three runs, each against a trivial program's runs around it,
    // until one keeps within the bound: a run caught in a spike of the
    // machine's load says nothing of the tool, which would be slow every time.
    DWORD took = 0, trivial = 0;
    for (int run = 0; run < 3 && (run == 0 || took > trivial + kQuitMarginMs); ++run) {
      const DWORD before = TrivialRunMs();
      const DWORD start = GetTickCount();
      EXPECT_EQ(QuitTool(arguments), code) << arguments;
      took = GetTickCount() - start;
      trivial = std::max(before, TrivialRunMs());
    }
    RecordProperty(std::string("no_launcher_ms ") + arguments, took);
    EXPECT_LE(took, trivial + kQuitMarginMs) << arguments << ": a trivial program took " << trivial;
  }
  GameFolder folder;
  Process launcher = folder.StartLauncher();
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  Sleep(1500);
  ASSERT_TRUE(launcher.Running());
  // What it does not understand it refuses, and sets nothing.
  for (const char* arguments : {"--wait 10 20", "--Wait", "/wait", "--wait5", "-w", "wait"}) {
    EXPECT_EQ(QuitTool(arguments), kQuitFailed) << arguments;
  }
  Sleep(500);
  ASSERT_TRUE(launcher.Running()) << "a refused argument set the quit event";
  // Its wake-up every 250 ms and its end, which costs about what a trivial
  // program's run costs under the load of the moment, measured around it.
  const DWORD before = TrivialRunMs();
  EXPECT_EQ(QuitTool(), kQuitTold);
  const DWORD after = EndedAfter(launcher, GetTickCount(), 10000);
  const DWORD trivial = std::max(before, TrivialRunMs());
  RecordProperty("quit_to_end_ms", after);
  RecordProperty("trivial_program_ms", trivial);
  ASSERT_LT(trivial, 30000u) << "the trivial program did not run";
  EXPECT_LE(after, trivial + kQuitMarginMs) << "ms; a trivial program took " << trivial;
  EXPECT_TRUE(TestGameAlive());
  EXPECT_EQ(QuitTool(), kQuitNoLauncher) << "the launcher has gone";
}

// The launcher's processor time over a window of watching, at most: a share of
// the window, whatever the machine, which a launcher that probes without
// sleeping crosses also on a loaded machine (it and the server doing its calls
// take about a third of the window beside two busy loops). Below it, the
// bound grows with a slow machine's (an emulated one is about ten times
// slower than an idle one).
constexpr DWORD kWatchWindowMs = 10000;
constexpr double kWatchCpuShare = 0.2;

TEST(Residency, WithItsQuitEventNameTakenTheLauncherStillWatchesQuietly) {
  // Another program holds the quit event's name as a mutex: the launcher
  // cannot be told to quit, but must neither spin nor stay for ever.
  Handle squatter(CreateMutexA(nullptr, FALSE, kQuitEventName));
  ASSERT_NE(squatter.get(), nullptr);
  // The machine's slowness, measured before the launcher starts, so that a
  // launcher that spins cannot slow the measurement and so raise its bound.
  const DWORD trivial = TrivialRunMs();
  ASSERT_LT(trivial, 30000u) << "the trivial program did not run";
  GameFolder folder;
  // The game outlives the 11.5 s below by seconds, so that the grace period
  // is timed from the moment it goes, also on a loaded machine.
  folder.ConfigureGame(0, 16000, 16000);
  Process launcher = folder.StartLauncher();
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  Sleep(1500);
  // The launcher's processor time and its system calls', which Wine's server
  // does for it: the only program of the prefix that is busy meanwhile, as
  // the test sleeps and the game waits.
  auto cpuMs = [&launcher] {
    const double own = launcher.CpuMs(), server = SystemServerCpuMs();
    return own < 0 || server < 0 ? -1 : own + server;
  };
  const double before = cpuMs();
  ASSERT_GE(before, 0.0) << "the launcher's CPU time cannot be read";
  Sleep(kWatchWindowMs);
  const double used = cpuMs() - before;
  // Forty wakeups' probes cost processor time in proportion to the machine's
  // slowness: 0.3 s for an idle machine, whose trivial program runs in up to
  // 0.1 s, more for a slower one's, never more than the share of the window.
  const double bound =
      std::min(300.0 * std::max(1.0, trivial / 100.0), kWatchCpuShare * kWatchWindowMs);
  RecordProperty("watching_cpu_ms", static_cast<int>(used));
  RecordProperty("cpu_bound_ms", static_cast<int>(bound));
  EXPECT_LT(used, bound) << "CPU time in ms over 10 s of watching; a trivial program took "
                         << trivial << " ms";
  EXPECT_EQ(folder.GameStarts().size(), 1u);
  ASSERT_TRUE(TestGameAlive()) << "the game went before the grace period could be timed";
  ASSERT_TRUE(WaitForTestGame(false, 10000));
  ExpectEndedByGracePeriodAfter(launcher, folder.PresenceReleasedAt());
}

TEST(Residency, AGameInCWithOnlyThePresenceHeaderIsSeenUntilItEnds) {
  // The C game announces itself with q8_presence.h alone and ends after 2 s:
  // a launcher that missed it would time out after 30 s with -1.
  GameFolder folder("Q8.exe", true, 0, nullptr, BuildDir() + "CPresenceGame.exe");
  Process launcher = folder.StartLauncher();
  auto announced = [] {
    return static_cast<bool>(Handle(OpenSemaphoreA(SYNCHRONIZE, FALSE, kGamePresence)));
  };
  ASSERT_TRUE(WaitUntil(10000, 10, announced)) << "the game never announced";
  // The default descriptor (what this program's token gives what it makes
  // without one), and everyone may wait on it: a launcher that is not
  // elevated sees the game run as administrator.
  union {
    TOKEN_DEFAULT_DACL dacl;
    DWORD bytes[256];
  } token;
  SECURITY_DESCRIPTOR defaults;
  DWORD game[1024], size = 0;  // 4 KB: room for more than a few entries
  ASSERT_TRUE(GetTokenInformation(GetCurrentProcessToken(), TokenDefaultDacl, &token, sizeof token,
                                  &size) &&
              InitializeSecurityDescriptor(&defaults, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&defaults, TRUE, token.dacl.DefaultDacl, FALSE));
  // Opened for the moment only: the game's semaphore must go when the game does.
  ASSERT_TRUE(
      GetKernelObjectSecurity(Handle(OpenSemaphoreA(READ_CONTROL, FALSE, kGamePresence)).get(),
                              DACL_SECURITY_INFORMATION, game, sizeof game, &size));
  EXPECT_NE(AccessEntries(&defaults), "");
  EXPECT_EQ(AccessEntries(game), AccessEntries(&defaults) + "(A;;0x100000;;;WD)");
  ASSERT_TRUE(WaitUntil(10000, 10, [&] { return !announced(); }));
  EXPECT_TRUE(launcher.Running()) << "the launcher stays while the game runs";
  ExpectEndedByGracePeriodAfter(launcher, GetTickCount());
}

TEST(Residency, TheQuitToolSaysAGracePeriodOutlastsAShortWaitAndWaitsOutAFullOne) {
  GameFolder folder;
  const auto [launcher, gone] = RunGameFor(folder, 2000);
  // The launcher sees the game gone at its next wake-up, within 250 ms, and
  // is in its grace period from then on: a quit takes effect when it is over,
  // so 2 s are too few.
  Sleep(1000);
  const DWORD start = GetTickCount();
  EXPECT_EQ(QuitTool("--wait 2"), kQuitStillRunning);
  RecordProperty("short_wait_ms", GetTickCount() - start);
  EXPECT_TRUE(launcher.Running());
  EXPECT_EQ(QuitTool("--wait"), kQuitTold);
  const DWORD returned = GetTickCount() - gone;
  RecordProperty("game_gone_to_quit_tool_ms", returned);
  ExpectEnds(launcher, kEndedWithinMs, 0, "the launcher has ended when the tool returns");
  // The tool answers a poll after the launcher's end at the soonest.
  EXPECT_GE(returned, kGraceEndsFromMs + kQuitToolPollMs);
  EXPECT_LE(returned, kGraceEndsByMs);
}

TEST(Residency, AGameRunAsAdministratorIsSeenByTheLauncherThatStartedIt) {
  // The game announces nothing itself: once it runs, the test holds its
  // semaphore for it.
  GameFolder folder;
  folder.ConfigureGame(-1, -1, 60000);
  Handle presence;
  ASSERT_NO_FATAL_FAILURE(ExpectSeenWhenHeldWith(folder, kRefusesChange, &presence));
  EXPECT_TRUE(TestGameAlive());
}

TEST(Residency, ALauncherStartedBesideAGameRunAsAdministratorStartsNoSecondGame) {
  Handle presence = HoldWithDescriptor(kGamePresence, kRefusesChange);
  ASSERT_NE(presence.get(), nullptr);
  GameFolder folder;
  folder.ConfigureGame(-1, -1, 60000);
  ExpectAnotherLauncherStartsNoSecondGame(folder);
}

TEST(Residency, AGameWhoseSemaphoreGrantsNothingKeepsTheLauncherAndAnotherStartsNoSecondGame) {
  {
    Handle held = HoldWithDescriptor(kGamePresence, kGrantsNothing);
    ASSERT_NE(held.get(), nullptr);
    Handle opened(OpenSemaphoreA(SYNCHRONIZE, FALSE, kGamePresence));
    const DWORD error = GetLastError();
    if (opened) {
      GTEST_SKIP() << "this system lets anyone wait on a semaphore whose descriptor grants "
                      "nothing (Wine does): the scenario cannot show the denial here";
    }
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  GameFolder folder;
  folder.ConfigureGame(-1, -1, 60000);
  Handle presence;
  ASSERT_NO_FATAL_FAILURE(ExpectSeenWhenHeldWith(folder, kGrantsNothing, &presence));
  ExpectAnotherLauncherStartsNoSecondGame(folder);
}
