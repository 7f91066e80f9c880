/*
 * Tests the stub's settings reader and target resolver row by row, then its helpers for the
 * settings path, the child's command line and error text. ReadStubSettings runs first; only a
 * clean read goes on to ResolveStubTarget, whose error takes the read's place, so each row names
 * one error and the line it is on, or the game and folder resolved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "stub/stub.h"

namespace {

// Shared by every row; each read and resolve writes into them afresh.
StubSettings settings;
StubTarget target;

// Case-insensitive for ASCII, as Windows is for the names here.
bool SameAscii(const char16_t* a, const char16_t* b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (; *a != 0 && lower(*a) == lower(*b); ++a, ++b) {
  }
  return lower(*a) == lower(*b);
}

}  // namespace

// Each row: a stub's path and its settings, what is wrong and on which line,
// else the game and working folder it starts (long past the path limit).
TEST(StubSettings, ReadsItsSettingsAndResolvesTheGameOrSaysWhatIsWrongWhere) {
  const std::u16string q8 = u"C:\\Q8\\Q8Main.EXE",
                       deep = u"C:\\" + std::u16string(251, u'd') + u"\\";
  // 32759 units before the stub's own name.
  const std::u16string huge = u"C:\\" + std::u16string(32755, u'h') + u"\\";
  using E = StubError;
  const std::tuple<std::u16string, std::string, E, unsigned, std::u16string, std::u16string>
      cases[] = {
          {q8, "game=bin\\Game.exe", E::kNone, 0, u"C:\\Q8\\bin\\Game.exe", u"C:\\Q8\\bin"},
          {q8, "\xEF\xBB\xBF# c\r\n\r\n  game = bin/x64/G.exe \t\r\nfolder=.\nwait=game\n",
           E::kNone, 0, u"C:\\Q8\\bin\\x64\\G.exe", u"C:\\Q8"},
          {q8, "wait=tree\nfolder=data/save\ngame=G.exe", E::kNone, 0, u"C:\\Q8\\G.exe",
           u"C:\\Q8\\data\\save"},
          {u"C:\\Q8Main.EXE", u8"game=\u0418\u0433\u0440\u0430/\U0001F3AE.exe", E::kNone, 0,
           u"C:\\\u0418\u0433\u0440\u0430\\\U0001F3AE.exe", u"C:\\\u0418\u0433\u0440\u0430"},
          {deep + u"Q8Main.EXE", "game=G.ex", E::kNone, 0, deep + u"G.ex", deep.substr(0, 254)},
          {deep + u"Q8Main.EXE", "game=G.exe", E::kNone, 0, u"\\\\?\\" + deep + u"G.exe",
           deep.substr(0, 254)},
          {u"\\\\h\\" + deep.substr(3) + u"Q8Main.EXE", "game=G.exe\nfolder=.", E::kNone, 0,
           u"\\\\?\\UNC\\h\\" + deep.substr(3) + u"G.exe", u"\\\\h\\" + deep.substr(3, 251)},
          {huge + u"Q8Main.EXE", "game=Game1.exe", E::kPathTooLong, 0, u"", u""},
          {q8, "game=q8main.exe", E::kNamesStub, 0, u"", u""},
          {q8, "game=Q8.EXE", E::kNamesLauncher, 0, u"", u""},
          {q8, "# game=G.exe\n", E::kNoGame, 0, u"", u""},
          {q8, "game=G.exe\nGame=H.exe", E::kUnknownKey, 2, u"", u""},
          {q8, "\n\ngame G.exe", E::kNoEquals, 3, u"", u""},
          {q8, "game=G.exe\ngame=H.exe", E::kDuplicateKey, 2, u"", u""},
          {q8, "game=", E::kEmptyValue, 1, u"", u""},
          {q8, "game=G.exe\r\nwait=Tree", E::kBadWait, 2, u"", u""},
          {q8, "game=C:\\G.exe", E::kNotRelative, 1, u"", u""},
          {q8, "game=bin/../G.exe", E::kDotName, 1, u"", u""},
          {q8, "game=G.exe\nfolder=data//x", E::kEmptyName, 2, u"", u""},
          {q8, "game=bin \\G.exe", E::kBadName, 1, u"", u""},
          {q8, "game=\"G.exe\"", E::kBadCharacter, 1, u"", u""},
          {q8, std::string("game=G\0.exe", 11), E::kBadCharacter, 1, u"", u""},
          {q8, "game=G\xC0\xAF.exe", E::kNotUtf8, 1, u"", u""},  // an overlong /
          {q8, "game=" + std::string(4092, 'g') + "\r\n", E::kLineTooLong, 1, u"", u""},
          {q8, std::string(kStubSettingsMaxBytes + 1, '\n'), E::kTooLarge, 0, u"", u""},
      };
  for (const auto& [stub, text, error, line, game, folder] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    // The nonzero fill keeps a field the resolve leaves unwritten from matching by chance on zeros
    // from an earlier row.
    std::memset(&target, 0x5A, sizeof target);
    StubReadResult read = ReadStubSettings(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), &settings);
    const bool readWell = read.error == E::kNone;
    // read.line stays as the read left it, 0 after a clean read, as the rows that fail only in
    // resolving expect.
    if (readWell) read.error = ResolveStubTarget(stub.c_str(), settings, SameAscii, &target);
    EXPECT_EQ(std::make_pair(read.error, read.line), std::make_pair(error, line));
    if (!readWell) continue;  // nothing resolved; a failed resolve leaves nothing half-made
    // Paths of thousands of units are not shown, only told apart.
    EXPECT_TRUE(game == target.game && folder == target.folder) << game.size() << " units";
  }
}

TEST(StubPaths, NamesItsSettingsFileAndQuotesTheGameBeforeItsOwnTailWithinTheRoom) {
  char16_t text[64];
  // Only the text after the last dot is replaced, so "Q8Main.x" keeps its inner dot.
  EXPECT_TRUE(StubSettingsPath(u"C:\\Q8.d\\Q8Main.x.EXE", text, 64));
  EXPECT_EQ(std::u16string(text), u"C:\\Q8.d\\Q8Main.x.txt");
  // "C:\Q8Main.txt" needs 13 units and a terminator, more than the 9 given.
  EXPECT_FALSE(StubSettingsPath(u"C:\\Q8Main.EXE", text, 9));
  // The quoted game, a space and the tail make 21 units; with the terminator they fill 22 exactly,
  // and 21 is one short.
  EXPECT_TRUE(BuildStubCommandLine(u"C:\\G.exe", u"-w \"a b\" \u9648", text, 22));
  EXPECT_EQ(std::u16string(text), u"\"C:\\G.exe\" -w \"a b\" \u9648");
  EXPECT_FALSE(BuildStubCommandLine(u"C:\\G.exe", u"-w \"a b\" \u9648", text, 21));
  // With 20 units of room the text is cut to 19 and terminated, and the largest unsigned line
  // number still fits whole.
  DescribeStubError({StubError::kUnknownKey, 4294967295u}, text, 20);
  EXPECT_EQ(std::u16string(text), u"line 4294967295: an");
}
