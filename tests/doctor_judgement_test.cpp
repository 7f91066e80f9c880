#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tools/doctor_judgement.h"

namespace {

// A code page of the tests' own: ASCII, and Cyrillic А to я at 0xC0 to 0xFF,
// as in code page 1251; anything else becomes "?". Upper-casing knows both.
// A conversion of a text with "noansi" in it, or of bytes with "nowide" in
// them, fails having written it all, as the system's may.
int PlainToAnsi(const wchar_t* text, char* ansi, int size) {
  for (int i = 0; i < size; ++i) {
    const wchar_t c = text[i];
    ansi[i] = static_cast<char>(c < 0x80 ? c : c >= 0x410 && c <= 0x44F ? c - 0x410 + 0xC0 : '?');
    if (c == 0) return i + 1;
  }
  return 0;
}

int ToAnsi(const wchar_t* text, char* ansi, int size) {
  const int n = PlainToAnsi(text, ansi, size);
  return std::wcsstr(text, L"noansi") != nullptr ? 0 : n;
}

int FromAnsi(const char* ansi, wchar_t* text, int size) {
  for (int i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(ansi[i]);
    text[i] = b >= 0xC0 ? static_cast<wchar_t>(b - 0xC0 + 0x410) : b;
    if (b == 0) return std::strstr(ansi, "nowide") != nullptr ? 0 : i + 1;
  }
  return 0;
}

void Upper(const wchar_t* text, wchar_t* upper, int size) {
  for (int i = 0; i < size; ++i) {
    const wchar_t c = text[i];
    upper[i] = (c >= L'a' && c <= L'z') || (c >= 0x430 && c <= 0x44F) ? c - 0x20 : c;
    if (c == 0) return;
  }
  upper[size - 1] = 0;
}

}  // namespace

// Each row: a launcher, an object the session lists (its name, its type and
// whether it is in Global\), and what the doctor says of it after "near miss:
// TYPE "NAME": " ("" says nothing). Every launcher not named Q8.exe is renamed
// (the game it starts announces $$s$$q8main.exe), unless the row says it
// cannot tell ("").
TEST(DoctorJudgement, NamesEachMistakeOfAnObjectMeantForTheLauncher) {
  const std::wstring q8 = L"C:\\Games\\Q8\\Q8.exe", start = L"C:\\Games\\Q8\\Start.exe";
  const std::wstring global = L"created with Global\\, which the launcher's probe does not see";
  const auto caseDiffers = [](const std::wstring& name) {
    return L"the case differs from " + name + L": names are case-sensitive";
  };
  const auto namedAfter = [](const std::wstring& held, const wchar_t* probed, const wchar_t* rest) {
    return L"named after " + held + L", not " + probed + L", the file this launcher probes for; " +
           rest;
  };
  const std::wstring longest(kLongText - 10, L'x');  // with "q8main.exe", the longest name
  struct Row {
    std::wstring path, object;
    const wchar_t* type;
    bool global;
    std::wstring expected;
    const wchar_t* started = L"$$s$$q8main.exe";
  };
  const Row cases[] = {
      {q8, L"$$s$$q8main.exe", L"Semaphore", false, L""},
      {q8, L"$$s$$vek launcher.exe", L"Semaphore", false, L""},
      {q8, L"Q8 settings", L"Mutant", false, L""},
      {q8, L"$$s$$Q8Main.exe", L"Semaphore", false, caseDiffers(L"$$s$$q8main.exe")},
      {q8, L"$$s$$Vek Launcher.exe", L"Semaphore", false, caseDiffers(L"$$s$$vek launcher.exe")},
      {q8, L"$$s$$q8main.exe", L"Mutant", false, L"a mutex where a semaphore is needed"},
      {q8, L"$$s$$q8main.exe", L"ALPC Port", false,
       L"an object of type ALPC Port where a semaphore is needed"},
      {q8, L"$$s$$q8main.exe", L"AnObjectTypeWithANameLongerThanAnyTheSystemHas", false,
       L"an object of type AnObjectTypeWithANameLongerThanAnyTheSystemHa where a semaphore is "
       L"needed"},
      {q8, L"Q8MAIN.EXE", L"Event", false,
       L"no $$s$$ prefix: the launcher probes $$s$$q8main.exe; an event where a semaphore is "
       L"needed"},
      {q8, L"vek launcher.exe", L"Semaphore", false,
       L"no $$s$$ prefix: the launcher probes $$s$$vek launcher.exe"},
      {q8, L"Local q8main.exe lock", L"Semaphore", false,
       L"not the game's presence name, which is exactly $$s$$q8main.exe"},
      {q8, L"old vek launcher.exe", L"Semaphore", false,
       L"not the companion's presence name, which is exactly $$s$$vek launcher.exe"},
      {q8, L"$$s$$game.exe", L"Semaphore", false,
       namedAfter(L"game.exe", L"q8main.exe", L"this launcher probes exactly $$s$$q8main.exe")},
      {q8, L"$$s$$main.exe", L"Semaphore", false,
       namedAfter(L"main.exe", L"q8main.exe", L"this launcher probes exactly $$s$$q8main.exe")},
      {q8, L"$$s$$q8main.exe", L"Semaphore", true, global},
      {q8, L"$$s$$Q8Main.exe", L"Mutant", true,
       global + L"; " + caseDiffers(L"$$s$$q8main.exe") + L"; a mutex where a semaphore is needed"},
      {q8, L"SessionData", L"Mutant", true, L""},
      {q8, L"$$s$$" + std::wstring(2000, L'x'), L"Semaphore", true,
       global + L"; named after " + std::wstring(948, L'x')},
      // Renamed launchers, and one whose folder holds the only dot.
      {start, L"$$s$$q8main.exe", L"Semaphore", false,
       namedAfter(L"q8main.exe", L"startmain.exe", L"a launcher named q8.exe would see it")},
      {L"C:\\Games\\Q8\\Start.bin", L"$$s$$q8main.exe", L"Semaphore", false,
       namedAfter(L"q8main.exe", L"startmain.exe", L"a launcher named q8.bin would see it")},
      {start, L"$$s$$Q8MAIN.EXE", L"Semaphore", false,
       namedAfter(L"Q8MAIN.EXE", L"startmain.exe",
                  L"this launcher probes exactly $$s$$startmain.exe")},
      {L"C:\\Games.d\\Q8", L"$$s$$q8main.exe", L"Semaphore", false,
       namedAfter(L"q8main.exe", L"gamesmain.exe", L"a launcher named q8.exe would see it")},
      {L"C:\\Games\\Q8", L"$$s$$q8main.exe", L"Semaphore", false, L""},
      {L"C:\\Игры\\Игра.exe", L"$$s$$ИГРАmain.exe", L"Semaphore", false,
       caseDiffers(L"$$s$$Играmain.exe")},
      // A launcher in no folder; in a folder whose name is a dot and more,
      // where nothing before "main.exe" names no launcher.
      {L"Q8.exe", L"$$s$$q8main.exe", L"Semaphore", false, L""},
      {L"C:\\.b\\Q8.exe", L"$$s$$main.exe", L"Semaphore", false,
       namedAfter(L"main.exe", L"q8main.exe", L"this launcher probes exactly $$s$$q8main.exe")},
      // Conversions that fail: a launcher whose names cannot be had tells
      // nothing of them.
      {start, L"$$s$$noansimain.exe", L"Semaphore", false,
       namedAfter(L"noansimain.exe", L"startmain.exe",
                  L"this launcher probes exactly $$s$$startmain.exe")},
      {start, L"$$s$$nowidemain.exe", L"Semaphore", false,
       namedAfter(L"nowidemain.exe", L"startmain.exe",
                  L"this launcher probes exactly $$s$$startmain.exe")},
      {L"C:\\Games\\Q8\\NoWide.exe", L"$$s$$q8main.exe", L"Semaphore", false,
       namedAfter(L"q8main.exe", L"", L"a launcher named q8.exe would see it")},
      {L"C:\\noansi\\Start.exe", L"$$s$$startmain.exe", L"Semaphore", false, L"", L""},
      // A launcher named after this name would need more room than a name
      // has: the doctor names none.
      {q8, L"$$s$$" + std::wstring(279, L'y') + L"main.exe", L"Semaphore", false,
       namedAfter(std::wstring(279, L'y') + L"main.exe", L"q8main.exe",
                  L"this launcher probes exactly $$s$$q8main.exe")},
      // The longest name the doctor judges whole, and one more unit.
      {q8, longest + L"q8main.exe", L"Semaphore", false,
       L"not the game's presence name, which is exactly $$s$$q8main.exe"},
      {q8, longest + L"xq8main.exe", L"Semaphore", false, L""},
  };
  for (const auto& [path, object, type, inGlobal, expected, startedName] : cases) {
    SCOPED_TRACE(testing::Message() << path << " holding " << object.substr(0, 80) << " as " << type
                                    << (inGlobal ? " in Global\\" : ""));
    char ansi[1024];
    ASSERT_NE(PlainToAnsi(path.c_str(), ansi, sizeof ansi), 0);
    DoctorLauncher launcher;
    ExamineLauncher({ToAnsi, FromAnsi, Upper}, path.c_str(), ansi, &launcher);
    wchar_t why[1024];
    std::wmemset(why, L'#', 1024);  // what was there before is no part of it
    EXPECT_EQ(JudgeObject(launcher, object.c_str(), type, inGlobal, why, 1024), !expected.empty());
    EXPECT_EQ(std::wstring(why), expected);
    wchar_t started[kNameBufferSize];
    const bool renamed = RenamedLauncher(launcher, started);
    const bool q8Named = path.substr(path.rfind(L'\\') + 1) == L"Q8.exe";
    EXPECT_EQ(renamed ? std::wstring(started) : L"(not renamed)",
              q8Named || *startedName == 0 ? L"(not renamed)" : startedName);
  }
}

// Every clause joined, cut to the room given: never past it, the start of what
// more room would hold, and a clause left out rather than a separator left
// hanging.
TEST(DoctorJudgement, ClausesCutToAnyRoomAreTheStartOfTheWhole) {
  char ansi[64];
  PlainToAnsi(L"C:\\Games\\Q8\\Q8.exe", ansi, sizeof ansi);
  DoctorLauncher launcher;
  ExamineLauncher({ToAnsi, FromAnsi, Upper}, L"C:\\Games\\Q8\\Q8.exe", ansi, &launcher);
  wchar_t whole[1024];
  ASSERT_TRUE(JudgeObject(launcher, L"$$s$$Q8Main.exe", L"Mutant", true, whole, 1024));
  for (std::size_t size = 1; size <= std::wcslen(whole) + 2; ++size) {
    SCOPED_TRACE(size);
    std::vector<wchar_t> why(size, L'#');  // exactly the room: a write past it is caught
    JudgeObject(launcher, L"$$s$$Q8Main.exe", L"Mutant", true, why.data(), size);
    std::wstring expected = std::wstring(whole).substr(0, size - 1);
    for (const std::wstring dangling : {L"; ", L";"}) {
      if (expected.size() >= dangling.size() &&
          expected.compare(expected.size() - dangling.size(), dangling.size(), dangling) == 0)
        expected.resize(expected.size() - dangling.size());
    }
    EXPECT_EQ(std::wstring(why.data()), expected);
  }
}

// A launcher whose folder and the file it would start come to the longest
// text or more is judged by nothing past that.
TEST(DoctorJudgement, ALauncherPathAsLongAsTheLongestTextStartsNoNameBeyondIt) {
  for (const std::size_t extra : {0u, 1u}) {
    const std::wstring folder = L"C:\\" + std::wstring(kLongText - 10 + extra, L'd') + L"\\";
    const std::wstring path = folder + L"Start.exe";
    std::vector<char> ansi(4 * kLongText);
    PlainToAnsi(path.c_str(), ansi.data(), static_cast<int>(ansi.size()));
    DoctorLauncher launcher;
    ExamineLauncher({ToAnsi, FromAnsi, Upper}, path.c_str(), ansi.data(), &launcher);
    wchar_t started[kNameBufferSize];
    EXPECT_FALSE(RenamedLauncher(launcher, started)) << folder.size() + 6 << " units";
  }
}
