// End-to-end: Q8Doctor.exe sees the game the launcher sees, and names the
// mistake of each game the launcher does not see. The test process stands in
// for a mis-integrated game: it shares the session's named objects with the
// doctor.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launch.h"
#include "tests/e2e/expect.h"

TEST(Doctor, SeesTheRightSemaphoreAndNamesEachMistake) {
  const struct {
    const char* launcher;
    bool mutex;        // the stand-in holds a mutex instead of a semaphore
    const char* name;  // what the stand-in holds
    DWORD exitCode;
    const char* line;  // what the doctor must say
  } cases[] = {
      {"Q8.exe", false, "$$s$$q8main.exe", 0, "game's semaphore $$s$$q8main.exe: held"},
      {"Q8.exe", false, "$$s$$Q8Main.exe", 1,
       "near miss: Semaphore \"$$s$$Q8Main.exe\": the case differs from $$s$$q8main.exe: names "
       "are case-sensitive"},
      {"Q8.exe", true, "$$s$$q8main.exe", 1,
       "near miss: Mutant \"$$s$$q8main.exe\": a mutex where a semaphore is needed"},
      {"Q8.exe", false, "q8main.exe", 1,
       "near miss: Semaphore \"q8main.exe\": no $$s$$ prefix: the launcher probes "
       "$$s$$q8main.exe"},
      {"Start.exe", false, "$$s$$q8main.exe", 1,
       "near miss: Semaphore \"$$s$$q8main.exe\": named after q8main.exe, not startmain.exe, the "
       "file this launcher probes for; a launcher named q8.exe would see it"},
      {"Q8.exe", false, "Global\\$$s$$q8main.exe", 1,
       "near miss: Semaphore \"Global\\$$s$$q8main.exe\": created with Global\\, which the "
       "launcher's probe does not see"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.launcher) + " with " + c.name);
    Handle held(c.mutex ? CreateMutexA(nullptr, FALSE, c.name)
                        : CreateSemaphoreA(nullptr, 0, 1, c.name));
    ASSERT_NE(held.get(), nullptr);
    std::string output;
    // A launcher path in the temporary folder; the doctor does not need the file.
    EXPECT_EQ(
        RunTool(BesideLauncher("Q8Doctor.exe"), "\"" + TempDir() + c.launcher + "\"", &output),
        c.exitCode);
    EXPECT_NE(output.find(std::string("\n") + c.line + "\r\n"), std::string::npos) << output;
    int misses = 0;
    for (size_t at = 0; (at = output.find("near miss:", at)) != std::string::npos; ++at) ++misses;
    EXPECT_EQ(misses, c.exitCode == 0 ? 0 : 1) << output;
  }
}

TEST(Doctor, WaitReportsWhenALateGameAppeared) {
  // The game announces itself a measured time after the doctor says that it
  // waits, and the doctor must report that moment: late by up to one poll,
  // and either way by at most the margin for the pipe that carries its line
  // and the tick counter's granularity. Two delays further apart than that
  // window is wide, so that no fixed report passes both.
  constexpr double kPollS = kStartupPollMs / 1000.0, kMarginS = 0.25;
  for (const DWORD delayMs : {1000u, 2500u}) {
    SCOPED_TRACE(testing::Message() << "announced " << delayMs << " ms after the cue");
    GameFolder folder("Q8.exe", /*withGame=*/false);
    Handle presence;
    DWORD cue = 0, announced = 0;
    std::string output;
    EXPECT_EQ(RunTool(BesideLauncher("Q8Doctor.exe"), "--wait \"" + folder.Path("Q8.exe") + "\"",
                      &output, "waiting up to",
                      [&] {
                        cue = GetTickCount();
                        Sleep(delayMs);
                        announced = GetTickCount();
                        presence.reset(CreateSemaphoreA(nullptr, 0, 1, "$$s$$q8main.exe"));
                      }),
              0u);
    const std::string appeared = "game's semaphore $$s$$q8main.exe: held, appeared after ";
    const size_t at = output.find(appeared);
    ASSERT_NE(at, std::string::npos) << output;
    const double seconds = std::strtod(output.c_str() + at + appeared.size(), nullptr);
    const double expected = (announced - cue) / 1000.0;
    EXPECT_GE(seconds, expected - kMarginS) << output;
    EXPECT_LE(seconds, expected + kPollS + kMarginS) << output;
  }
}

TEST(Doctor, InAnyScriptFolderShowsTheBytesAndFindsWhatTheLauncherFinds) {
  // A launcher named in Cyrillic probes for the game named after it; under
  // code page 932 the trail byte 0x49 ("I") of its first letter is lowered,
  // so the name holds bytes no text shows faithfully.
  const char* launcherName = u8"\u0418\u0433\u0440\u0430.exe";
  GameFolder folder(launcherName, /*withGame=*/false, 0, kAnyScriptFolder);
  folder.Copy(BuildDir() + "TestGame.exe", u8"\u0418\u0433\u0440\u0430Main.exe");
  Process game = folder.Start(u8"\u0418\u0433\u0440\u0430Main.exe");
  ASSERT_TRUE(game.started());
  std::string output;
  EXPECT_EQ(RunTool(BesideLauncher("Q8Doctor.exe"), "--wait \"" + folder.Path(launcherName) + "\"",
                    &output),
            0u);
  EXPECT_NE(output.find("\nlauncher: " + folder.Path(launcherName) + "\r\n"), std::string::npos)
      << output;
  if (GetACP() == 932) {
    EXPECT_NE(output.find(" (bytes: $$s$$\\x84i\\x84s\\x84\\x82\\x84pmain.exe)\r\n"),
              std::string::npos)
        << output;
  }

  // The launcher sees the same game: it starts nothing (there is no
  // Q8Main.EXE, so a launch would fail in a message box) and watches.
  Process launcher = folder.StartLauncher();
  MessageBoxSeen box;
  EXPECT_FALSE(WaitForMessageBox(launcher.id(), 2000, &box)) << box.text;
  EXPECT_TRUE(launcher.Running());
  // The doctor sees it by its events, whose names hold high bytes too.
  EXPECT_EQ(
      RunTool(BesideLauncher("Q8Doctor.exe"), "\"" + folder.Path(launcherName) + "\"", &output),
      0u);
  EXPECT_NE(output.find("\nlauncher running: yes (its instance event exists in this session)\r\n"
                        "quit event: exists, not set\r\n"),
            std::string::npos)
      << output;
  ExpectQuitEnds(launcher, 5000);
}

// Runs body attached to the console of the process id: a process has one
// console, so this one lets go of its own meanwhile.
bool InConsoleOf(DWORD id, bool (*body)()) {
  FreeConsole();
  const bool done = AttachConsole(id) && body();
  FreeConsole();
  AttachConsole(ATTACH_PARENT_PROCESS);
  return done;
}

// Whether the text is on the screen of this process's console (its lines
// are joined with \n).
bool ConsoleShows(const wchar_t* text) {
  Handle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out.get() == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out.get(), &info))
    return false;
  std::wstring screen;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring line(info.dwSize.X, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out.get(), &line[0], info.dwSize.X, {0, y}, &read);
    line.resize(line.find_last_not_of(L' ', read) + 1);
    screen += L"\n" + line;
  }
  return screen.find(text) != std::wstring::npos;
}

// The space bar, down and up, in this process's console.
bool PressSpace() {
  Handle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr));
  INPUT_RECORD key[2] = {{KEY_EVENT, {{TRUE, 1, VK_SPACE, 0, {L' '}, 0}}},
                         {KEY_EVENT, {{FALSE, 1, VK_SPACE, 0, {L' '}, 0}}}};
  DWORD written = 0;
  return in.get() != INVALID_HANDLE_VALUE && WriteConsoleInputW(in.get(), key, 2, &written) &&
         written == 2;
}

TEST(Doctor, AloneInItsConsoleItWaitsForAKeyAndBesideACommandPromptItDoesNot) {
  const std::string doctor = BesideLauncher("Q8Doctor.exe"),
                    launcher = "\"" + TempDir() + "Q8.exe\"";
  DWORD code = 1234;
  // From a command prompt, which shares its console: it ends when it is done.
  Process prompt = StartProgram("cmd.exe", "/d /s /c \"\"" + doctor + "\" " + launcher + "\"",
                                nullptr, false, CREATE_NEW_CONSOLE);
  ASSERT_TRUE(prompt.started());
  ExpectEnds(prompt, 20000, 1,
             "the doctor, beside a command prompt, ends without a key, with its own exit code "
             "through the prompt");
  // Alone, as a double-click starts it: it asks for a key and waits for one.
  // Its console is looked into from here, briefly each time, only until it
  // asks: a second process in its console tells it a prompt shares it, and a
  // key pressed before it asks is thrown away with its input. Under load its
  // start can take seconds; if it counted its console's processes just as the
  // test looked in, it ended without asking and is started again.
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
    Process alone = StartProgram(doctor, launcher, nullptr, false, CREATE_NEW_CONSOLE);
    ASSERT_TRUE(alone.started());
    ASSERT_FALSE(alone.Wait(3000, &code)) << "it ended without waiting for a key";
    WaitUntil(20000, 200, [&] {
      asked = InConsoleOf(alone.id(),
                          [] { return ConsoleShows(L"\npress a key to close this window"); });
      return asked || !alone.Running();
    });
    if (!asked) {
      std::printf("the doctor ended before it asked for a key (try %d of 3)\n", attempt + 1);
      continue;
    }
    // A key: again each second, in case the first came as it emptied its input.
    WaitUntil(10000, 1000, [&] {
      InConsoleOf(alone.id(), PressSpace);
      return !alone.Running();
    });
    ExpectEnds(alone, 0, 1, "a key did not end it");
  }
  EXPECT_TRUE(asked) << "it never asked for a key";
}
