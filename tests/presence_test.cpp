#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "launcher/presence/presence.h"
#include "tests/fake_windows/windows.h"
#include "tests/naming_oracle.h"
#include "tests/scenario.h"
#include "tools/presence_for_path.h"

// q8_presence.h's Q8PresenceBegin and Q8PresenceEnd (presence_header_calls.cpp).
HANDLE HeaderPresenceBegin();
HANDLE HeaderPresenceBeginNamed(char* name, size_t size);
void HeaderPresenceEnd(HANDLE presence);

namespace {

// What a probe answers for a launcher at path while another program holds
// the semaphore held ("" for none); it must leave no handle open.
bool Probe(bool (*probe)(), const std::string& path, const std::string& held) {
  fake::Reset();
  fake::SetModulePath(path);
  if (!held.empty()) fake::Hold(held, fake::Type::kSemaphore);
  const bool answer = probe();
  EXPECT_EQ(fake::OpenHandles(), 0);
  return answer;
}

// The name a builder makes for a launcher at path, "" when it makes none.
std::string Built(bool (*build)(char (&)[kNameBufferSize]), const std::string& path,
                  bool unterminated = false) {
  fake::Reset();
  fake::SetModulePath(path, unterminated);
  char name[kNameBufferSize];
  return build(name) ? name : "";
}
std::string Built(bool (*buildFor)(const char*, char (&)[kNameBufferSize]),
                  const std::string& path) {
  char name[kNameBufferSize];
  return buildFor(path.c_str(), name) ? name : "";
}

// The name q8_presence.h's Q8PresenceBegin creates for a program at path, ""
// when it creates none; it must leave no semaphore open after Q8PresenceEnd.
std::string Announced(const std::string& path, bool unterminated = false) {
  fake::Reset();
  fake::SetModulePath(path, unterminated);
  HANDLE presence = HeaderPresenceBegin();
  const std::string name = fake_windows::created.empty() ? "" : fake_windows::created.back();
  EXPECT_EQ(presence != nullptr, !name.empty());
  EXPECT_LE(fake_windows::created.size(), 1u);
  HeaderPresenceEnd(presence);
  EXPECT_EQ(fake_windows::open, 0);
  return name;
}

}  // namespace

TEST(TrimToFileNameLower, CutsAtTheLastSeparatorAndLowersOnlyAtoZ) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Games\\Q8\\Q8Main.exe", "q8main.exe"},
      {"C:/Games/Q8MAIN.EXE", "q8main.exe"},
      {"C:Q8.exe", "q8.exe"},
      {"Q8.exe", "q8.exe"},
      {"a\\b/c:D", "d"},
      {"\\Abc", "\\abc"},  // the first byte is never taken as a separator
      {"dir\\", ""},
      {"[Q]@`\xC4\xE9.EXE", "[q]@`\xC4\xE9.exe"},  // bytes next to A-Z and high bytes stay
      {"C:\\ZA\\AZ{z}.EXE", "az{z}.exe"},          // both ends of A-Z
      {"", ""},
  };
  for (auto [in, out] : cases) {
    char buffer[64];
    std::strcpy(buffer, in);
    TrimToFileNameLower(buffer, std::strlen(buffer));
    EXPECT_STREQ(buffer, out) << "input " << in;
  }
}

TEST(PresenceNames, FollowTheNamingRule) {
  // A path, and the names the game and the companion probes open ("" for none).
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Games\\Q8\\Q8.exe", "$$s$$q8main.exe", "$$s$$vek launcher.exe"},
      {"D:\\GAMES\\Q8.EXE", "$$s$$q8main.exe", "$$s$$vek launcher.exe"},
      {"C:\\Games\\Start.exe", "$$s$$startmain.exe", "$$s$$vek launcher.exe"},
      {"C:\\Games\\Q8.tar.exe", "$$s$$q8.tarmain.exe", "$$s$$vek launcher.exe"},
      // No extension: the dot of a directory is the one replaced.
      {"C:\\My.Games\\Launcher", "$$s$$mymain.exe", "$$s$$vek launcher.exe"},
      {"C:\\Games\\Launcher", "", "$$s$$vek launcher.exe"},
      {"C:\\G\\\xC4\xE9Q8.exe", "$$s$$\xC4\xE9q8main.exe", "$$s$$vek launcher.exe"},
      // A double-byte character whose trail byte is "\" still counts as one.
      {"C:\\G\\A\x95\\B.exe", "$$s$$bmain.exe", "$$s$$vek launcher.exe"},
      {"Q8.exe", "$$s$$q8main.exe", ""},
      {"C:/Games/Q8.exe", "$$s$$q8main.exe", ""},
      // A leading separator is never examined, so it stays.
      {"\\Q8.exe", "$$s$$\\q8main.exe", "$$s$$\\vek launcher.exe"},
  };
  for (auto [path, game, companion] : cases) {
    SCOPED_TRACE(path);
    for (bool held : {false, true}) {
      for (const auto& [probe, name] : {std::pair<bool (*)(), std::string>{IsGameRunning, game},
                                        {IsCompanionRunning, companion}}) {
        EXPECT_EQ(Probe(probe, path, held ? name : ""), held && !name.empty()) << name;
        EXPECT_EQ(fake::ProbedNames(), std::vector<std::string>(name.empty() ? 0 : 1, name));
      }
    }
  }
}

TEST(PresenceNames, AFailedModulePathOpensNothing) {
  fake::Reset();
  fake::FailModulePath();
  fake::Hold("$$s$$q8main.exe", fake::Type::kSemaphore);
  EXPECT_FALSE(IsGameRunning());
  EXPECT_FALSE(IsCompanionRunning());
  EXPECT_TRUE(fake::ProbedNames().empty());
}

// Each answer the open can give: a handle, access denied (the semaphore is
// held by a program with more rights), no such name, another kind of object.
TEST(PresenceNames, ASemaphoreCountsAsPresenceEvenWhenItRefusesTheLauncher) {
  // Whether the two semaphores' names are held, as what, and so whether each is present.
  const std::tuple<bool, fake::Type, bool> cases[] = {{true, fake::Type::kSemaphore, true},
                                                      {true, fake::Type::kDeniedSemaphore, true},
                                                      {false, fake::Type::kSemaphore, false},
                                                      {true, fake::Type::kMutex, false},
                                                      {true, fake::Type::kEvent, false}};
  for (auto [held, type, present] : cases) {
    fake::Reset();
    fake::SetModulePath(kLauncherPath);
    for (const char* name : {kGamePresence, kCompanionPresence}) {
      if (held) fake::Hold(name, type);
    }
    EXPECT_EQ(IsGameRunning(), present) << static_cast<int>(type) << " held: " << held;
    EXPECT_EQ(IsCompanionRunning(), present) << static_cast<int>(type) << " held: " << held;
    EXPECT_EQ(fake::OpenHandles(), 0);
  }
}

// Deep install folders: the companion tail stops fitting the 266-byte layout
// when the last backslash lies at 244, the game suffix when the last dot lies
// at 253. Names must still come out right, for every position up to the
// longest path the platform reports.
TEST(PresenceNames, LongPathsAroundTheBufferLimits) {
  for (std::size_t slashAt : {243u, 244u, 250u, 258u}) {
    const std::string path =
        oracle::ReportedModulePath("C:\\" + std::string(slashAt - 3, 'd') + "\\Q8.exe");
    EXPECT_EQ(Built(BuildCompanionPresenceName, path), "$$s$$vek launcher.exe")
        << "backslash at " << slashAt;
  }
  for (std::size_t dotAt : {252u, 253u, 258u}) {
    const std::string path =
        oracle::ReportedModulePath("C:\\Games\\" + std::string(dotAt - 9, 'N') + ".exe");
    ASSERT_EQ(path.rfind('.'), dotAt);
    EXPECT_EQ(Built(BuildGamePresenceName, path), oracle::ExpectedGameName(path))
        << "dot at " << dotAt;
  }
}

TEST(PresenceNames, AnUnterminatedFullPathStillGetsItsNames) {
  // Older systems fill all 260 bytes and leave no terminator; the one byte
  // after them in the buffer stays zero.
  for (const std::string last : {"\\", "."}) {
    const std::string path = "C:\\G\\" + std::string(254, 'N') + last + "exe";
    const std::string reported = oracle::ReportedModulePath(path, true);
    ASSERT_EQ(reported.size(), 260u);
    EXPECT_EQ(Built(BuildGamePresenceName, path, true), oracle::ExpectedGameName(reported));
    EXPECT_EQ(Built(BuildCompanionPresenceName, path, true),
              oracle::ExpectedCompanionName(reported));
  }
}

TEST(PresenceNames, EveryPathLengthMatchesTheRule) {
  // Paths of every length the platform can report, with separators and dots
  // in varying places, against the plain-string rule.
  for (std::size_t length = 1; length <= 300; ++length) {
    std::string path;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t r = (i * 7 + length) % 23;
      path += r == 0 ? '\\' : r == 5 ? '.' : r == 11 ? '/' : static_cast<char>('A' + r);
    }
    const std::string reported = oracle::ReportedModulePath(path);
    SCOPED_TRACE(length);
    EXPECT_EQ(Built(BuildGamePresenceName, path), oracle::ExpectedGameName(reported));
    EXPECT_EQ(Built(BuildCompanionPresenceName, path), oracle::ExpectedCompanionName(reported));
    // Tools name a launcher at a path they are given by the same rule.
    EXPECT_EQ(Built(BuildGamePresenceNameFor, path), oracle::ExpectedGameName(reported));
    EXPECT_EQ(Built(BuildCompanionPresenceNameFor, path), oracle::ExpectedCompanionName(reported));
  }
  // The only dot on the last byte a launcher's path call reports, and one past it.
  for (const std::size_t dot : {258, 259}) {
    const std::string path = "C:\\G\\" + std::string(dot - 5, 'x') + ".exe";
    EXPECT_EQ(Built(BuildGamePresenceNameFor, path), Built(BuildGamePresenceName, path)) << dot;
  }
}

TEST(PresenceHeader, TheGameBesideTheLauncherAnnouncesWhatItProbes) {
  EXPECT_EQ(Announced("C:\\Games\\Q8\\Q8Main.EXE"), "$$s$$q8main.exe");
  // A leading backslash is never taken as a separator, by either side.
  for (const std::string dir :
       {"D:\\GAMES\\", "C:\\My.Games\\", "C:\\G\\\xC4\xE9\\", "C:/G/", "\\"}) {
    SCOPED_TRACE(dir);
    const std::string held = Announced(dir + "Q8Main.EXE");
    EXPECT_EQ(held, Built(BuildGamePresenceName, dir + "Q8.exe"));
    EXPECT_TRUE(Probe(IsGameRunning, dir + "Q8.exe", held));
  }
  // A renamed game is no longer the one the launcher waits for.
  EXPECT_EQ(Announced("C:\\Games\\Q8\\Game.exe"), "$$s$$game.exe");
}

TEST(PresenceHeader, TheNamedBeginHoldsTheNameItWritesAndWritesNoneWithoutAPath) {
  fake::Reset();
  fake::SetModulePath("C:\\Games\\Q8\\Q8Main.EXE");
  char name[Q8_PRESENCE_NAME_SIZE] = "stale";
  HANDLE presence = HeaderPresenceBeginNamed(name, sizeof name);
  EXPECT_NE(presence, nullptr);
  EXPECT_STREQ(name, "$$s$$q8main.exe");
  EXPECT_EQ(fake_windows::created, std::vector<std::string>{"$$s$$q8main.exe"});
  EXPECT_EQ(fake_windows::open, 1);
  EXPECT_EQ(fake::Calls(fake::Op::kModulePath), 1) << "the name and the semaphore from one path";
  HeaderPresenceEnd(presence);
  EXPECT_EQ(fake_windows::open, 0);

  fake::Reset();
  fake::FailModulePath();
  EXPECT_EQ(HeaderPresenceBeginNamed(name, sizeof name), nullptr);
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(fake_windows::created.empty());
}

TEST(PresenceHeader, EveryPathLengthMatchesTheRuleAndAFailedPathCreatesNothing) {
  for (std::size_t length = 1; length <= 300; ++length) {
    std::string path;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t r = (i * 5 + length) % 19;
      path += r == 0 ? '\\' : r == 7 ? ':' : r == 11 ? '/' : static_cast<char>('A' + r);
    }
    SCOPED_TRACE(length);
    // And with its first byte zero: the path ends there, whatever follows.
    for (const std::string& given : {path, '\0' + path.substr(1)}) {
      for (bool unterminated : {false, true}) {
        const std::string reported = oracle::ReportedModulePath(given, unterminated);
        EXPECT_EQ(Announced(given, unterminated), "$$s$$" + oracle::FileNameLower(reported));
      }
    }
  }
  fake::Reset();
  fake::FailModulePath();
  EXPECT_EQ(HeaderPresenceBegin(), nullptr);
  EXPECT_TRUE(fake_windows::created.empty());
}
