// End-to-end scenarios with hostile neighbours: launchers started in a storm,
// names taken by other programs, folders at the limits of the path buffers.
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "demo/utf8.h"
#include "launcher/instance_guard/event_names.h"
#include "tests/e2e/expect.h"
#include "tests/naming_oracle.h"

namespace {

// Runs the launcher of the folder and drives it to its end, whichever way it
// goes: when the game starts, the test announces it under the name this
// launcher probes for (or, given no name, leaves that to the game) and sets
// the quit event at once, which only a launcher that saw the game acts on (the
// start-up wait does not look at it); when a message box appears, it presses
// OK. Answers the launcher's exit code and the box's text, if there was one.
DWORD RunToTheEnd(const GameFolder& folder, const std::string& presenceName, std::string* box) {
  folder.ConfigureGame(presenceName.empty() ? 0 : -1, -1, 60000);
  Process launcher = folder.StartLauncher();
  Handle presence;
  bool started = false;
  DWORD code = 0xDEAD;
  if (!launcher.started()) {
    ADD_FAILURE() << "the launcher did not start";
    return code;
  }
  WaitUntil(80000, 0, [&] {
    if (launcher.Wait(50, &code)) return true;
    MessageBoxSeen seen;
    if (WaitForMessageBox(launcher.id(), 0, &seen)) {
      EXPECT_EQ(seen.caption, "Game Launch Error");
      *box = seen.text;
      PressOk(seen.window);
      launcher.Wait(10000, &code);
      return true;
    }
    if (!started && !folder.GameStarts().empty()) {
      started = true;
      if (!presenceName.empty()) {
        presence.reset(CreateSemaphoreA(nullptr, 0, 1, presenceName.c_str()));
      }
      EXPECT_EQ(QuitTool(), kQuitTold);
    }
    return false;
  });
  return code;
}

// Under Wine, has the programs of the given file names that start while it
// lives prefer a DLL of the given name that is not Wine's own, by Wine's
// per-program DLL overrides in the registry (the prefix is this test line's).
// WINEDLLOVERRIDES would not do: each Wine program takes it from the Linux
// environment, which a Windows program cannot change for its children.
struct PreferPlantedDll {
  PreferPlantedDll(const char* dll, std::initializer_list<std::string> programs)
      : keys(UnderWine() ? programs : std::initializer_list<std::string>()) {
    for (std::string& key : keys) {
      key = "Software\\Wine\\AppDefaults\\" + key;
      RegSetKeyValueA(HKEY_CURRENT_USER, (key + "\\DllOverrides").c_str(), dll, REG_SZ,
                      "native,builtin", sizeof "native,builtin");
    }
  }
  ~PreferPlantedDll() {
    for (const std::string& key : keys) RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  }
  std::vector<std::string> keys;
};

}  // namespace

TEST(Hostile, AStormOfLaunchersLeavesExactlyOneResident) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    GameFolder folder;
    Job job;
    std::vector<Process> launchers;
    for (int i = 0; i < 8; ++i) launchers.push_back(folder.StartLauncher("-storm", &job, true));
    for (Process& launcher : launchers) launcher.Resume();

    ASSERT_TRUE(WaitForTestGame(true, 15000));
    auto resident = [&launchers] {
      return std::count_if(launchers.begin(), launchers.end(),
                           [](const Process& launcher) { return launcher.Running(); });
    };
    WaitUntil(15000, 50, [&] { return resident() <= 1; });
    EXPECT_EQ(resident(), 1);
    // Each ends with 0: those that ended at once, and the resident one at a quit.
    EXPECT_EQ(QuitTool(), kQuitTold);
    for (const Process& launcher : launchers) ExpectEnds(launcher, 5000);
    EXPECT_EQ(job.ProcessesEver(), 9u) << "eight launchers and one game";
  }
}

TEST(Hostile, AnInstanceEventNameTakenByAMutexKeepsTheLauncherQuiet) {
  Handle squatter(CreateMutexA(nullptr, FALSE, kInstanceEventName));
  ASSERT_NE(squatter.get(), nullptr);
  GameFolder folder;
  folder.ConfigureGame(0, -1, 10000);
  Job job;
  ExpectEnds(folder.StartLauncher("", &job), 10000);
  EXPECT_EQ(job.ProcessesEver(), 1u) << "the launcher alone, no game";
}

TEST(Hostile, FoldersUpToThePathLimitWorkAndOneBytePastItFailsThroughTheMessageBox) {
  // Positions in the launcher's full path, counted from 0, each with the one
  // outcome it must have. The names are built in the path's own buffer after
  // the 5-byte prefix: the companion's tail at the last backslash, the game's
  // suffix at the last dot; the layout holds 266 bytes, and the buffer has
  // room for either past it.
  const struct {
    std::size_t dirLength;  // position of the last backslash
    std::string fileName;
    bool works;
    const char* why;
    bool gameAnnounces = false;  // by its own path, rather than the test for it
  } cases[] = {
      {243, "Q8.exe", true, "the companion's tail ends with the layout"},
      {244, "Q8.exe", true, "the companion's tail ends a byte past the layout"},
      {240, "Q8abcdefghi.exe", true, "last dot at 252: the game's suffix ends with the layout"},
      {240, "Q8abcdefghij.exe", true, "last dot at 253: the suffix ends a byte past the layout"},
      {248, "Q8.exe", true,
       "the longest folder: the game's own path, 248 + 1 + 10 = 259 characters, names it", true},
      {249, "Q8.exe", false,
       "a byte more: the game's path, 249 + 1 + 10 = 260 characters, is too long to start"},
      {60, u8"Q8\u00E9\u00C4\u00FF.exe", true, "the code page's bytes name the game as they are"},
  };
  // The folders are made in the long form: Windows' plain calls make none past
  // 248 characters, the most the guide lets an installer use (Wine makes them).
  {
    GameFolder parent("Q8.exe", /*withGame=*/false, 200);
    for (const std::size_t length : {248u, 249u}) {
      const std::string dir = parent.Path() + std::string(length - parent.Path().size(), 'p');
      const bool made = CreateDirectoryW(Wide(dir).c_str(), nullptr) != FALSE;
      RemoveDirectoryW(LongPath(dir).c_str());
      if (length == 248 || !UnderWine()) {
        EXPECT_EQ(made, length == 248) << length << " characters";
      }
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dirLength << " " << c.fileName << ": " << c.why);
    GameFolder folder(c.fileName.c_str(), true, c.dirLength);
    const std::string path = folder.Path(c.fileName);
    if (GetFileAttributesW(LongPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
      ADD_FAILURE() << "could not create " << path;
      continue;
    }
    ASSERT_EQ(path.rfind('\\'), c.dirLength);
    std::string box;
    const DWORD code = RunToTheEnd(
        folder, c.gameAnnounces ? "" : oracle::ExpectedGameName(Ansi(c.fileName)), &box);
    if (c.works) {
      EXPECT_EQ(code, 0u) << std::hex << code << " " << box;
    } else {
      // The launch itself fails, reported at once, not by the start-up wait.
      EXPECT_EQ(code, kStartFailedCode) << std::hex << code;
      EXPECT_EQ(box.rfind("Failed to start ", 0), 0u) << box;
      EXPECT_NE(box.find("( error : "), std::string::npos) << box;
    }
  }
}

TEST(Hostile, ADllPlantedInTheGameFolderIsNotLoadedByTheLauncher) {
  // The launcher's message box loads the theme DLL by name after start-up
  // (under Wine, the launch itself loads no DLL by name). A program in the
  // folder that leaves the search order as it is takes a DLL of that name
  // planted there; under Wine, only when told to prefer a DLL of that name
  // that is not Wine's own, as the launcher and the game are here. The DLL,
  // built as PlantedDll.dll, lists the programs that loaded it in planted.log.
  // Only a DLL of the launcher's machine can be loaded into it: the DLL and
  // the game that shows it is taken are those built for the launcher's.
  GameFolder folder("Q8.exe", true, 0, nullptr, BesideLauncher("TestGame.exe"));
  folder.Copy(BesideLauncher("PlantedDll.dll"), "uxtheme.dll");
  PreferPlantedDll preferPlanted("uxtheme", {"Q8.exe", "Q8Main.EXE"});
  DWORD code = 1234;
  {
    Process control = folder.Start("Q8Main.EXE", "--load uxtheme.dll");
    ASSERT_TRUE(control.Wait(30000, &code));
    ASSERT_EQ(folder.Lines("planted.log"), std::vector<std::string>{"Q8Main.EXE"})
        << "a program that leaves the search order as it is takes the planted DLL";
  }
  // The launcher starts the game beside the planted DLL...
  ASSERT_NO_FATAL_FAILURE(ExpectWatchesUntilQuit(folder));
  StopTestGames();
  // ...and, the game gone, loads the DLL's name for its box: not from there.
  // The game's file can stay in use a moment after its event has gone; left
  // there, it would be started, and no box would come.
  const std::wstring game = LongPath(folder.Path("Q8Main.EXE"));
  WaitUntil(10000, 50, [&] { return DeleteFileW(game.c_str()) != FALSE; });
  ASSERT_EQ(GetFileAttributesW(game.c_str()), INVALID_FILE_ATTRIBUTES) << "the game is still there";
  Process launcher = folder.StartLauncher();
  MessageBoxSeen box;
  ASSERT_TRUE(WaitForMessageBox(launcher.id(), 20000, &box)) << WithoutABox(launcher);
  EXPECT_EQ(RunTool(BesideLauncher("TestGame.exe"),
                    "--modules " + std::to_string(launcher.id()) + " uxtheme.dll"),
            1u)
      << "the launcher has loaded a DLL of that name for its box";
  PressOk(box.window);
  ASSERT_TRUE(launcher.Wait(10000, &code));
  EXPECT_EQ(folder.Lines("planted.log"), std::vector<std::string>{"Q8Main.EXE"})
      << "the launcher loaded the planted DLL";
}
