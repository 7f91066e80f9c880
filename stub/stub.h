// Q8Stub.exe's logic: its settings file read, the paths it starts the game
// with, the game's command line and the texts it shows. Pure: bytes and UTF-16
// text in, results out, so the host tests and the fuzz target judge it and
// Q8Doctor.exe reads a stub's settings with the very same code.
//
// The settings file is UTF-8 text beside the stub, named after it with .txt
// (Q8Main.txt beside Q8Main.EXE), one setting a line:
//   game=bin\Game.exe   the game, relative to the stub's folder (required)
//   folder=data         its working folder, relative to the stub's folder
//                       ("." the stub's own folder); the game's folder if unset
//   wait=tree           hold the game's presence until the game and every
//                       process it started have ended (the default)
//   wait=game           only until the started process has ended
// Blank lines and lines whose first character is # say nothing; spaces and
// tabs around a key and its value are dropped; a UTF-8 byte order mark at the
// start is allowed; a line may end in CR LF. A path uses \ or / between names
// and stays inside the stub's folder: no drive, no leading separator, no "."
// or ".." names, no empty name, none that ends in a dot or a space, and none
// of the characters Windows refuses in a file name.
#pragma once

#include <cstddef>

#include "launcher/platform/platform.h"

// The stub's exit codes when it has no game's to end with: distinct, and none
// of them 0, so that a caller tells a failure from a game that ended well.
constexpr int kStubExitBadSettings = -2;  // the settings file is missing, unreadable or wrong
constexpr int kStubExitStartFailed = -3;  // the game named could not be started
constexpr int kStubExitNoOwnPath = -4;    // the stub cannot tell its own path

// What its message box says (each %s a UTF-16 text), captioned as the
// launcher's: the settings file's path and why it cannot be read (a system
// error), or what is wrong in it (DescribeStubError); the game's full path
// and the system's error.
constexpr char kStubSettingsUnreadableFormat[] = "Cannot read %s, which names the game!\r\n( %s )";
constexpr char kStubSettingsWrongFormat[] = "Wrong settings in %s!\r\n( %s )";
constexpr char kStubStartFailedFormat[] = "Failed to start %s!\r\n( %s )";

// The longest the stub reads of its settings file, and of a line of it, in bytes.
constexpr std::size_t kStubSettingsMaxBytes = 65536;
constexpr std::size_t kStubLineMaxBytes = 4096;
// The longest full path Windows takes, in UTF-16 units, with its terminator.
constexpr std::size_t kStubPathSize = 32768;

enum class StubWait { kTree, kGame };

struct StubSettings {
  // Relative paths with \ between names; folder empty when unset.
  plat::WideChar game[kStubLineMaxBytes];
  plat::WideChar folder[kStubLineMaxBytes];
  StubWait wait;
};

enum class StubError {
  kNone,
  kTooLarge,       // the file is larger than kStubSettingsMaxBytes
  kNotUtf8,        // a line is not UTF-8
  kLineTooLong,    // a line is longer than kStubLineMaxBytes
  kNoEquals,       // a line is no key=value
  kUnknownKey,     // a key other than game, folder and wait
  kDuplicateKey,   // a key given twice
  kEmptyValue,     // a key with nothing after =
  kBadWait,        // wait= neither tree nor game
  kNotRelative,    // a drive, a colon or a leading separator
  kDotName,        // a "." or ".." name
  kEmptyName,      // two separators in a row, or one at the end
  kBadName,        // a name that ends in a dot or a space
  kBadCharacter,   // a character Windows refuses in a file name
  kNoGame,         // no game= line
  kNamesStub,      // the game named is the stub itself
  kNamesLauncher,  // the game named is the launcher beside the stub
  kPathTooLong,    // a full path past kStubPathSize
};

struct StubReadResult {
  StubError error;
  unsigned line;  // where it is, from 1; 0 for the file as a whole
};

// Reads a settings file's bytes into settings.
StubReadResult ReadStubSettings(const unsigned char* bytes, std::size_t size,
                                StubSettings* settings);

// What is wrong, as the stub's message and the doctor say it: "line 3: ..."
// (size units, always terminated).
void DescribeStubError(StubReadResult result, plat::WideChar* text, std::size_t size);

// The settings file of the stub at stubPath: its file name's extension
// replaced by .txt (added when it has none). False when it does not fit.
bool StubSettingsPath(const plat::WideChar* stubPath, plat::WideChar* path, std::size_t size);

// A full path as Windows takes it in a call (size units): as it is while it fits
// the system's path limit, else in the long form ("\\?\", "\\?\UNC\" for a
// share; a long form stays). False when it does not fit.
bool StubUsablePath(const plat::WideChar* path, plat::WideChar* usable, std::size_t size);

// Whether two full paths name the same file for Windows, which ignores case.
using SamePathFn = bool (*)(const plat::WideChar* a, const plat::WideChar* b);

// Where the game is and what it starts in, as the stub at stubPath (a full
// path) resolves its settings: full paths of at most kStubPathSize units
// with their terminators, in the long form ("\\?\") when the system's path
// limit would refuse the plain one. The working folder keeps the plain form:
// Windows takes no other for it.
struct StubTarget {
  plat::WideChar game[kStubPathSize + 8];
  plat::WideChar folder[kStubPathSize + 8];
};

// Fills target, or answers kPathTooLong, or kNamesStub or kNamesLauncher
// when the game would be the stub itself or the launcher beside it (the
// stub's name without its "main" suffix, with .exe: Q8Main.EXE beside
// Q8.exe), which would start one another without end.
StubError ResolveStubTarget(const plat::WideChar* stubPath, const StubSettings& settings,
                            SamePathFn same, StubTarget* target);

// The game's command line: its path quoted, then the stub's own command tail
// unchanged after a space, as the game would get it started directly. False
// when it does not fit in size units.
bool BuildStubCommandLine(const plat::WideChar* game, const plat::WideChar* tail,
                          plat::WideChar* line, std::size_t size);
