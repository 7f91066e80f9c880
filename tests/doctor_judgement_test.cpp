#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "tools/doctor_judgement.h"

namespace {

// A code page of the tests' own: ASCII, and Cyrillic А to я at 0xC0 to 0xFF,
// as in code page 1251; anything else becomes "?". Upper-casing knows both.
int ToAnsi(const wchar_t* text, char* ansi, int size) {
  for (int i = 0; i < size; ++i) {
    const wchar_t c = text[i];
    ansi[i] = static_cast<char>(c < 0x80 ? c : c >= 0x410 && c <= 0x44F ? c - 0x410 + 0xC0 : '?');
    if (c == 0) return i + 1;
  }
  return 0;
}

int FromAnsi(const char* ansi, wchar_t* text, int size) {
  for (int i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(ansi[i]);
    text[i] = b >= 0xC0 ? static_cast<wchar_t>(b - 0xC0 + 0x410) : b;
    if (b == 0) return i + 1;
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

// Each row: a launcher, an object the session lists, and what the doctor says
// of it after "near miss: TYPE "NAME": " ("" says nothing), and of the
// launcher itself: the name the game it starts announces, when it is renamed.
TEST(DoctorJudgement, NamesEachMistakeOfAnObjectMeantForTheLauncher) {
  const std::wstring q8 = L"C:\\Games\\Q8\\Q8.exe", start = L"C:\\Games\\Q8\\Start.exe";
  const struct {
    std::wstring launcher, name;
    const wchar_t* type;
    bool global;
    std::wstring why;
    const wchar_t* started;
  } cases[] = {
      {q8, L"$$s$$q8main.exe", L"Semaphore", false, L"", nullptr},
      {q8, L"$$s$$vek launcher.exe", L"Semaphore", false, L"", nullptr},
      {q8, L"Q8 settings", L"Mutant", false, L"", nullptr},
      {q8, L"$$s$$Q8Main.exe", L"Semaphore", false,
       L"the case differs from $$s$$q8main.exe: names are case-sensitive", nullptr},
      {q8, L"$$s$$Vek Launcher.exe", L"Semaphore", false,
       L"the case differs from $$s$$vek launcher.exe: names are case-sensitive", nullptr},
      {q8, L"$$s$$q8main.exe", L"Mutant", false, L"a mutex where a semaphore is needed", nullptr},
      {q8, L"$$s$$q8main.exe", L"ALPC Port", false,
       L"an object of type ALPC Port where a semaphore is needed", nullptr},
      {q8, L"$$s$$q8main.exe", L"AnObjectTypeWithANameLongerThanAnyTheSystemHas", false,
       L"an object of type AnObjectTypeWithANameLongerThanAnyTheSystemHa where a semaphore is "
       L"needed",
       nullptr},
      {q8, L"Q8MAIN.EXE", L"Event", false,
       L"no $$s$$ prefix: the launcher probes $$s$$q8main.exe; an event where a semaphore is "
       L"needed",
       nullptr},
      {q8, L"vek launcher.exe", L"Semaphore", false,
       L"no $$s$$ prefix: the launcher probes $$s$$vek launcher.exe", nullptr},
      {q8, L"Local q8main.exe lock", L"Semaphore", false,
       L"not the game's presence name, which is exactly $$s$$q8main.exe", nullptr},
      {q8, L"old vek launcher.exe", L"Semaphore", false,
       L"not the companion's presence name, which is exactly $$s$$vek launcher.exe", nullptr},
      {q8, L"$$s$$game.exe", L"Semaphore", false,
       L"named after game.exe, not q8main.exe, the file this launcher probes for; this launcher "
       L"probes exactly $$s$$q8main.exe",
       nullptr},
      {q8, L"$$s$$main.exe", L"Semaphore", false,
       L"named after main.exe, not q8main.exe, the file this launcher probes for; this launcher "
       L"probes exactly $$s$$q8main.exe",
       nullptr},
      {q8, L"$$s$$q8main.exe", L"Semaphore", true,
       L"created with Global\\, which the launcher's probe does not see", nullptr},
      {q8, L"$$s$$Q8Main.exe", L"Mutant", true,
       L"created with Global\\, which the launcher's probe does not see; the case differs from "
       L"$$s$$q8main.exe: names are case-sensitive; a mutex where a semaphore is needed",
       nullptr},
      {q8, L"SessionData", L"Mutant", true, L"", nullptr},
      {q8, L"$$s$$" + std::wstring(2000, L'x'), L"Semaphore", true,
       L"created with Global\\, which the launcher's probe does not see; named after " +
           std::wstring(948, L'x'),
       nullptr},
      // Renamed launchers, and one whose folder holds the only dot.
      {start, L"$$s$$q8main.exe", L"Semaphore", false,
       L"named after q8main.exe, not startmain.exe, the file this launcher probes for; a launcher "
       L"named q8.exe would see it",
       L"$$s$$q8main.exe"},
      {L"C:\\Games\\Q8\\Start.bin", L"$$s$$q8main.exe", L"Semaphore", false,
       L"named after q8main.exe, not startmain.exe, the file this launcher probes for; a launcher "
       L"named q8.bin would see it",
       L"$$s$$q8main.exe"},
      {start, L"$$s$$Q8MAIN.EXE", L"Semaphore", false,
       L"named after Q8MAIN.EXE, not startmain.exe, the file this launcher probes for; this "
       L"launcher probes exactly $$s$$startmain.exe",
       L"$$s$$q8main.exe"},
      {L"C:\\Games.d\\Q8", L"$$s$$q8main.exe", L"Semaphore", false,
       L"named after q8main.exe, not gamesmain.exe, the file this launcher probes for; a launcher "
       L"named q8.exe would see it",
       L"$$s$$q8main.exe"},
      {L"C:\\Games\\Q8", L"$$s$$q8main.exe", L"Semaphore", false, L"", L"$$s$$q8main.exe"},
      {L"C:\\Игры\\Игра.exe", L"$$s$$ИГРАmain.exe", L"Semaphore", false,
       L"the case differs from $$s$$Играmain.exe: names are case-sensitive", L"$$s$$q8main.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.launcher << " holding " << c.name << " as " << c.type
                                    << (c.global ? " in Global\\" : ""));
    char ansi[1024];
    ASSERT_NE(ToAnsi(c.launcher.c_str(), ansi, sizeof ansi), 0);
    DoctorLauncher launcher;
    ExamineLauncher({ToAnsi, FromAnsi, Upper}, c.launcher.c_str(), ansi, &launcher);
    wchar_t why[1024];
    std::wmemset(why, L'#', 1024);  // what was there before is no part of it
    EXPECT_EQ(JudgeObject(launcher, c.name.c_str(), c.type, c.global, why, 1024), !c.why.empty());
    EXPECT_EQ(std::wstring(why), c.why);
    wchar_t started[kNameBufferSize];
    const bool renamed = RenamedLauncher(launcher, started);
    EXPECT_EQ(renamed ? std::wstring(started) : L"(not renamed)",
              c.started != nullptr ? c.started : L"(not renamed)");
  }
}
