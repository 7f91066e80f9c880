// End-to-end: Q8Stub.exe as Q8Main.EXE beside the real Q8.exe, starting the
// test game, which never announces itself, as its settings Q8Main.txt say.
#include <string>
#include <vector>

#include "launcher/launch.h"
#include "stub/stub.h"
#include "tests/e2e/expect.h"
#include "tests/presence_names.h"

namespace {

// True while any process holds the game's presence semaphore, since opening it by name succeeds
// only while it exists.
bool Announced() {
  return static_cast<bool>(Handle(OpenSemaphoreA(SYNCHRONIZE, FALSE, kGamePresence)));
}

// The stub with its settings (none if null), the test game as game.
void InstallStub(GameFolder& folder, const char* settings, const std::string& game = "Game.exe") {
  // The stub takes the name the launcher starts, which is what the doctor later reports as
  // "Q8Main.EXE is Q8Stub.exe".
  folder.Copy(BesideLauncher("Q8Stub.exe"), "Q8Main.EXE");
  folder.Copy(BuildDir() + "TestGame.exe", game);
  if (settings != nullptr) folder.Write("Q8Main.txt", settings);
}

// The stub the launcher starts shows its box (the launcher's caption, icon
// and button; its text starting with start) with the game announced, and
// once it is closed ends with code, having started nothing.
void ExpectStubBox(const GameFolder& folder, const std::string& start, int code) {
  Job job;
  Process launcher = folder.StartLauncher("", &job);
  std::string running;  // its lines: "  PATH (process ID)"
  ASSERT_TRUE(WaitUntil(
      10000, 10, [&] { return (running = job.Running()).find("Main.EXE (") != running.npos; }));
  // The stub's process ID is read from its line in the job's list of running processes.
  const DWORD id = std::strtoul(running.c_str() + running.find("Main.EXE (") + 18, nullptr, 10);
  // Opened for waiting and for its exit code, so ExpectEnds can check the code the stub ends with.
  Process stub(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id), 0, id, "");
  MessageBoxSeen box;
  ASSERT_TRUE(WaitForMessageBox(id, 20000, &box)) << "no box; the stub runs: " << stub.Running();
  // Caption and text prefix are compared as one string, so a failure shows both.
  EXPECT_EQ(box.caption + "\n" + box.text.substr(0, start.size()), "Game Launch Error\n" + start);
  // Icon and buttons are folded into one string: only an error icon with a single OK button gives
  // "error OK".
  EXPECT_EQ(box.icon + (box.buttons == std::vector<int>{IDOK} ? " OK" : " buttons?"), "error OK");
  EXPECT_TRUE(Announced());
  PressOk(box.window);
  ExpectEnds(stub, 10000, static_cast<DWORD>(code));
  // Counting every process the job ever held, not those still running, also catches a game the
  // stub started that ended at once.
  EXPECT_EQ(job.ProcessesEver(), 2u) << "the launcher and the stub alone:" << job.Running();
}

}  // namespace

TEST(Stub, TheLauncherSeesAGameThatNeverAnnouncesItselfFromTheStartUntilItEnds) {
  GameFolder folder("Q8.exe", false);
  InstallStub(folder, "game=Game.exe\n");
  // Per testgame.cfg: announce -1 (never), hold -1, life 4000 ms, so any presence seen comes from
  // the stub alone.
  folder.ConfigureGame(-1, -1, 4000);
  Process launcher = folder.StartLauncher();
  // Whichever comes first; if the game ran before the presence existed, the next check fails.
  ASSERT_TRUE(WaitUntil(10000, 5, [] { return Announced() || TestGameAlive(); }));
  EXPECT_TRUE(Announced()) << "announced before the game runs";
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  // Polled every 50 ms; a missing presence counts only if the game is still alive on the recheck,
  // so its own end is not taken for a gap.
  for (bool held = true; held && TestGameAlive(); Sleep(50)) {
    held = Announced();
    EXPECT_TRUE(held || !TestGameAlive()) << "the game runs unannounced";
  }
  // The moment the game was seen gone, from which the launcher's grace period is measured.
  const DWORD gone = GetTickCount();
  EXPECT_TRUE(WaitUntil(2000, 10, [] { return !Announced(); })) << "announced after the game";
  ExpectEndedByGracePeriodAfter(launcher, gone);
}

TEST(Stub, ABootstrappersGameKeepsTheLauncherUnlessTheStubWaitsForTheStartedProcessAlone) {
  for (const char* wait : {"tree", "game"}) {  // the last, as its launcher is ended, not gone
    GameFolder folder("Q8.exe", false);
    InstallStub(folder, (std::string("game=Game.exe\r\nwait=") + wait).c_str());
    // The bootstrapper and its copy never announce; the copy lives 6000 ms.
    folder.ConfigureGame(-1, -1, 6000);
    Process launcher = folder.StartLauncher("--bootstrap -x");
    // The bootstrapper ends at once; the copy it started runs 6 s.
    ASSERT_TRUE(WaitUntil(10000, 10, [&] { return folder.GameStarts().size() == 1; }));
    // Two seconds in, the copy is still well within its life, so the presence shows only what the
    // stub waits for.
    Sleep(2000);
    ASSERT_TRUE(TestGameAlive());
    // wait[0] == 't' is the "tree" round, the only one where the presence must still be there.
    EXPECT_EQ(Announced(), wait[0] == 't') << wait;
    ASSERT_TRUE(WaitForTestGame(false, 10000));
    if (wait[0] == 't') ExpectEndedByGracePeriodAfter(launcher, GetTickCount());
  }
}

TEST(Stub, AGameThatWaitsLongBeforeDoingAnythingShowsNoTimeOut) {
  GameFolder folder("Q8.exe", false);
  InstallStub(folder, "game=Game.exe");
  // 45 s without ever announcing, yet the launcher must show no box, not even 5 s past its startup
  // timeout.
  folder.ConfigureGame(-1, -1, 45000);
  Process launcher = folder.StartLauncher();
  ASSERT_TRUE(WaitForTestGame(true, 10000));
  MessageBoxSeen box;
  EXPECT_FALSE(WaitForMessageBox(launcher.id(), kStartupTimeoutMs + 5000, &box)) << box.text;
  ExpectQuitEnds(launcher, 5000);  // at once: it watches the game
}

TEST(Stub, TheTailWorkingFolderAndShowStateReachTheGameInAFolderInAnyScript) {
  // A CJK character, a quoted space and a character outside the BMP, so the tail must reach the
  // game unchanged through UTF-16.
  const std::string arguments = u8"-name \u9648 \"a b\" \U0001F3AE";
  const std::string bin = u8"\u0418\u0433\u0440\u0430 \U0001F3AE", saves = u8"S\u00E9 \u8868";
  GameFolder folder("Q8.exe", false, 0, kAnyScriptFolder);
  folder.MakeFolder(bin);
  folder.MakeFolder(saves);
  InstallStub(folder, nullptr, bin + "\\Game.exe");
  // Never announces and lives 60 s, so each round's game is ended by job.EndAll, not by itself.
  folder.Write(bin + "\\testgame.cfg", "-1 -1 60000\n");
  for (const std::string& working : {bin, saves}) {  // the game's own by default
    // Emptied each round, so exactly three lines mean this start's log.
    folder.Write(bin + "\\starts.log", "");
    // The game path uses a forward slash and the folder= line follows a CRLF; without folder= the
    // game's own folder is expected.
    folder.Write("Q8Main.txt", "\xEF\xBB\xBFgame=" + bin + "/Game.exe" +
                                   (working == bin ? "" : "\r\nfolder=" + working));
    Job job;
    Process launcher = folder.StartLauncher(arguments, &job);
    ASSERT_TRUE(
        WaitUntil(10000, 10, [&] { return folder.Lines(bin + "\\starts.log").size() == 3; }));
    EXPECT_EQ(folder.Lines(bin + "\\starts.log"),
              (std::vector<std::string>{"tail=" + arguments, "folder=" + folder.Path(working),
                                        "show=5"}));
    job.EndAll();
  }
  // The last settings still name bin's Game.exe, which the stub passes "--exit 7" to.
  ExpectEnds(folder.Start("Q8Main.EXE", "--exit 7"), 10000, 7);  // the game's exit code
}

TEST(Stub, AMissingGameIsReportedInTheStubsBox) {
  GameFolder folder("Q8.exe", false);
  InstallStub(folder, "game=Missing.exe");
  // Error 2 is the system's file-not-found code.
  ExpectStubBox(folder, "Failed to start " + folder.Path("Missing.exe") + "!\r\n( error 2: ",
                kStubExitStartFailed);
}

// Each mistake also as the doctor says it.
TEST(Stub, SettingsMistakesAreReportedInABoxNamingTheSettingsFileAndByTheDoctor) {
  // Each settings text (null: no file written) with the reason the box and the doctor must both
  // give.
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, ""},
      {"game=Q8.exe", "game= names the launcher, which would start this stub"},
      {"game=q8main.exe", "game= names this stub itself"},
      {"#\ngmae=Game.exe", "line 2: an unknown key: "}};
  for (const auto& [settings, why] : cases) {
    GameFolder folder("Q8.exe", false);
    InstallStub(folder, settings);
    const std::string file = folder.Path("Q8Main.txt");
    ExpectStubBox(folder,
                  settings ? "Wrong settings in " + file + "!\r\n( " + why
                           : "Cannot read " + file + ", which names the game!\r\n( error 2: ",
                  kStubExitBadSettings);
    std::string said;
    // The doctor is pointed at the launcher and must name the installed stub and the same settings
    // reason.
    RunTool(BesideLauncher("Q8Doctor.exe"), "\"" + folder.Path("Q8.exe") + "\"", &said);
    EXPECT_NE(said.find("\nstub: Q8Main.EXE is Q8Stub.exe"), std::string::npos) << said;
    EXPECT_NE(said.find("\nstub settings: " + file + ": " +
                        (settings ? why : "cannot be read (error 2)")),
              std::string::npos)
        << said;
  }
}
