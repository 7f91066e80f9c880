/*
 * Parses the stub's settings bytes and turns them into the paths and command line the game is
 * started with, using only its own loops over UTF-8 bytes and UTF-16 units. ReadStubSettings
 * splits the lines, matches the three keys, decodes values with DecodeUtf8 and normalizes paths
 * with CheckRelativePath. ResolveStubTarget then joins them to the stub's folder, refuses a game
 * that is the stub or its launcher, and gives long-form paths through StubUsablePath. Every
 * builder writes through Append, which fails rather than truncate, so a false or a kPathTooLong
 * means the text did not fit.
 */
#include "stub/stub.h"

#include "launcher/format.h"
#include "launcher/presence/presence.h"

namespace {

using plat::WideChar;

std::size_t Length(const WideChar* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

bool IsSeparator(WideChar c) {
  return c == u'\\' || c == u'/';
}

// Whether bytes [begin, end) are exactly the ASCII word.
bool Is(const unsigned char* begin, const unsigned char* end, const char* word) {
  // Stops at the first mismatch; a match needs the range and the word to end together, so "gamex"
  // and "gam" are not "game".
  for (; begin < end && *word != 0; ++begin, ++word) {
    if (*begin != static_cast<unsigned char>(*word)) return false;
  }
  return begin == end && *word == 0;
}

// Decodes UTF-8 bytes [begin, end) into out, terminated; out has room for a
// unit a byte and the terminator. Answers the units written, or -1 for
// anything but well-formed UTF-8: overlong forms, surrogates and code points
// past U+10FFFF included.
long DecodeUtf8(const unsigned char* begin, const unsigned char* end, WideChar* out) {
  WideChar* const start = out;
  while (begin < end) {
    const unsigned char lead = *begin++;
    unsigned long code = lead;
    int more = 0;
    unsigned long least = 0;
    // The lead byte sets the payload bits, the number of continuation bytes and the least code
    // that length may carry; C0, C1, F5 and above and stray continuation bytes reach the error
    // branch. E.g. F0 9F 98 80 builds 0x1F600, written as D83D DE00.
    if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07, more = 3, least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F, more = 2, least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F, more = 1, least = 0x80;
    } else if (lead >= 0x80) {
      return -1;
    }
    if (end - begin < more) return -1;
    for (; more > 0; --more) {
      if ((*begin & 0xC0) != 0x80) return -1;
      code = (code << 6) | (*begin++ & 0x3F);
    }
    // E0 80 80 decodes to 0, below its least of 0x800, so an overlong form fails here.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    // Masking code rather than code - 0x10000 gives the same low ten bits, since 0x10000 is a
    // multiple of 0x400.
    if (code >= 0x10000) {
      *out++ = static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
      *out++ = static_cast<WideChar>(0xDC00 + (code & 0x3FF));
    } else {
      *out++ = static_cast<WideChar>(code);
    }
  }
  *out = 0;
  return out - start;
}

// Checks a relative path of length units in place, turning each / into \.
// A zero unit in it is a control character like any other.
StubError CheckRelativePath(WideChar* path, std::size_t length) {
  // Checked before the loop, which would see a leading separator only as an empty first name.
  if (IsSeparator(path[0])) return StubError::kNotRelative;
  std::size_t nameStart = 0;
  // Runs one step past the end, where i == length counts as a last separator so the last name gets
  // the same checks. E.g. "bin/Game.exe" becomes "bin\Game.exe"; "bin/" fails with kEmptyName at
  // the end.
  for (std::size_t i = 0;; ++i) {
    const WideChar c = i < length ? path[i] : 0;
    const bool last = i == length;
    if (last || IsSeparator(c)) {
      const std::size_t n = i - nameStart;
      const WideChar* name = path + nameStart;
      if (n == 0) return StubError::kEmptyName;
      if ((n == 1 && name[0] == u'.') || (n == 2 && name[0] == u'.' && name[1] == u'.'))
        return StubError::kDotName;
      // Windows drops them from a plain path and keeps them in a long one:
      // the two would name different files.
      if (name[n - 1] == u'.' || name[n - 1] == u' ') return StubError::kBadName;
      if (last) return StubError::kNone;
      path[i] = u'\\';
      nameStart = i + 1;
    } else if (c == u':') {
      return StubError::kNotRelative;
    } else if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
               c == u'*') {
      return StubError::kBadCharacter;
    }
  }
}

// Appends text to out (at *length, size units), keeping room for a terminator.
bool Append(WideChar* out, std::size_t size, std::size_t* length, const WideChar* text,
            std::size_t n) {
  // Needs n + 1 units free so the terminator fits: with *length 5 and size 8, at most 2 units go
  // in. On failure nothing is written and the earlier text stays terminated.
  if (n >= size - *length) return false;
  for (std::size_t i = 0; i < n; ++i) out[(*length)++] = text[i];
  out[*length] = 0;
  return true;
}

// Where the file name of a path starts: after its last \ or /.
std::size_t NameStart(const WideChar* path) {
  std::size_t start = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  return start;
}

// Where the extension of the file name at name starts (its last dot), or its end.
std::size_t ExtensionStart(const WideChar* name) {
  // The last dot wins: "a.tar.gz" gives 5; with no dot the answer is the name's length, so callers
  // keep the whole name.
  std::size_t n = Length(name), dot = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (name[i] == u'.') dot = i;
  }
  return dot;
}

WideChar LowerAscii(WideChar c) {
  return c >= u'A' && c <= u'Z' ? static_cast<WideChar>(c + (u'a' - u'A')) : c;
}

// value in decimal digits, terminated.
const WideChar* Decimal(unsigned value, WideChar (&text)[11]) {
  std::size_t n = 0;
  unsigned digits = 1;
  // digits becomes the largest power of ten not above value: for 305 it ends at 100 and the next
  // loop writes 3, 0, 5; value 0 writes "0". Ten digits and the terminator fill the 11 units.
  for (unsigned rest = value; rest >= 10; rest /= 10) digits *= 10;
  for (; digits > 0; digits /= 10) text[n++] = static_cast<WideChar>(u'0' + value / digits % 10);
  text[n] = 0;
  return text;
}

}  // namespace

bool StubUsablePath(const WideChar* path, WideChar* out, std::size_t size) {
  const std::size_t length = Length(path);
  std::size_t n = 0;
  out[0] = 0;
  // Below the platform's limit the path is copied as it is.
  if (length < plat::kMaxPath) return Append(out, size, &n, path, length);
  if (length >= 4 && path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') &&
      path[3] == u'\\')
    return Append(out, size, &n, path, length);
  // A share such as "\\srv\s\x" keeps its text from the second backslash: "\\?\UNC" then
  // "\srv\s\x".
  if (path[0] == u'\\' && path[1] == u'\\')
    return Append(out, size, &n, u"\\\\?\\UNC", 7) && Append(out, size, &n, path + 1, length - 1);
  return Append(out, size, &n, u"\\\\?\\", 4) && Append(out, size, &n, path, length);
}

StubReadResult ReadStubSettings(const unsigned char* bytes, std::size_t size,
                                StubSettings* settings) {
  // Defaults are set first, so settings hold defined values whichever error is returned.
  settings->game[0] = 0;
  settings->folder[0] = 0;
  settings->wait = StubWait::kTree;
  // The file reader fetches one byte past the limit, so a file over it arrives as
  // kStubSettingsMaxBytes + 1 bytes and stops here.
  if (size > kStubSettingsMaxBytes) return {StubError::kTooLarge, 0};
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + size;
  // A byte order mark is skipped only at the very start.
  if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  bool seenGame = false, seenFolder = false, seenWait = false;
  // Every line is counted, blank and comment lines too, so the numbers reported match the file's
  // own lines.
  for (unsigned line = 1; p < end; ++line) {
    const unsigned char* begin = p;
    while (p < end && *p != '\n') ++p;
    const unsigned char* stop = p;
    if (p < end) ++p;  // past the line feed
    if (stop > begin && stop[-1] == '\r') --stop;
    // Checked on the line less its CR LF, before blanks are trimmed. It also bounds each decoded
    // path: "game=" or "folder=" takes at least five bytes, so a value has at most 4091 bytes,
    // decoding to no more units, and with its terminator it fits the field.
    if (static_cast<std::size_t>(stop - begin) > kStubLineMaxBytes)
      return {StubError::kLineTooLong, line};
    while (begin < stop && IsBlank(*begin)) ++begin;
    while (stop > begin && IsBlank(stop[-1])) --stop;
    if (begin == stop || *begin == '#') continue;
    const unsigned char* equals = begin;
    while (equals < stop && *equals != '=') ++equals;
    // Only the first = splits, so a value may itself hold =.
    if (equals == stop) return {StubError::kNoEquals, line};
    const unsigned char* keyEnd = equals;
    while (keyEnd > begin && IsBlank(keyEnd[-1])) --keyEnd;
    const unsigned char* value = equals + 1;
    while (value < stop && IsBlank(*value)) ++value;

    WideChar* path = nullptr;
    bool* seen = nullptr;
    // Keys match exactly, in lower case only.
    if (Is(begin, keyEnd, "game")) {
      seen = &seenGame, path = settings->game;
    } else if (Is(begin, keyEnd, "folder")) {
      seen = &seenFolder, path = settings->folder;
    } else if (Is(begin, keyEnd, "wait")) {
      seen = &seenWait;
    } else {
      return {StubError::kUnknownKey, line};
    }
    // Checks run in the order unknown key, repeated key, empty value; the first failing one ends
    // the read.
    if (*seen) return {StubError::kDuplicateKey, line};
    *seen = true;
    if (value == stop) return {StubError::kEmptyValue, line};
    // wait has no path field: its value only picks the enum.
    if (path == nullptr) {
      if (Is(value, stop, "tree")) {
        settings->wait = StubWait::kTree;
      } else if (Is(value, stop, "game")) {
        settings->wait = StubWait::kGame;
      } else {
        return {StubError::kBadWait, line};
      }
      continue;
    }
    const long length = DecodeUtf8(value, stop, path);
    if (length < 0) {
      // DecodeUtf8 may have written units before it failed, so the field is emptied.
      path[0] = 0;
      return {StubError::kNotUtf8, line};
    }
    // "." alone is the stub's own folder, as a working folder.
    if (path == settings->folder && length == 1 && path[0] == u'.') continue;
    const StubError error = CheckRelativePath(path, static_cast<std::size_t>(length));
    if (error != StubError::kNone) return {error, line};
  }
  if (!seenGame) return {StubError::kNoGame, 0};
  return {StubError::kNone, 0};
}

void DescribeStubError(StubReadResult result, WideChar* text, std::size_t size) {
  const char* what = "";
  // Filled only for the texts that name a limit.
  WideChar number[11] = u"";  // the limit a text names
  switch (result.error) {
    case StubError::kNone:
      what = "nothing is wrong";
      break;
    case StubError::kTooLarge:
      what = "the file is larger than %s bytes";
      Decimal(kStubSettingsMaxBytes, number);
      break;
    case StubError::kNotUtf8:
      what = "not UTF-8 text: save the file as UTF-8";
      break;
    case StubError::kLineTooLong:
      what = "longer than %s bytes";
      Decimal(kStubLineMaxBytes, number);
      break;
    case StubError::kNoEquals:
      what = "not a setting: each line is game=, folder= or wait= and its value";
      break;
    case StubError::kUnknownKey:
      what = "an unknown key: the keys are game, folder and wait, in lower case";
      break;
    case StubError::kDuplicateKey:
      what = "a key given a second time";
      break;
    case StubError::kEmptyValue:
      what = "nothing after =";
      break;
    case StubError::kBadWait:
      what = "wait= takes tree or game";
      break;
    case StubError::kNotRelative:
      what = "not a path relative to the stub's folder: no drive, colon or leading \\ or /";
      break;
    case StubError::kDotName:
      what = "a . or .. in the path: it names folders inside the stub's folder by name";
      break;
    case StubError::kEmptyName:
      what = "an empty name in the path: two separators in a row, or one at its end";
      break;
    case StubError::kBadName:
      what = "a name in the path ends in a dot or a space";
      break;
    case StubError::kBadCharacter:
      what = "the path holds a character Windows refuses in a name: < > \" | ? * or a control";
      break;
    case StubError::kNoGame:
      what = "no line game= names the game to start";
      break;
    case StubError::kNamesStub:
      what = "game= names this stub itself, which would start itself again and again";
      break;
    case StubError::kNamesLauncher:
      what = "game= names the launcher, which would start this stub again and again";
      break;
    case StubError::kPathTooLong:
      what = "a full path would be longer than the %s characters Windows allows";
      // The terminator's unit is not counted: 32768 - 1 = 32767.
      Decimal(kStubPathSize - 1, number);
      break;
  }
  WideChar digits[11], line[24] = u"", whatText[128];
  // line stays empty for whole-file errors, so nothing comes before the text.
  if (result.line != 0) FormatText(line, 24, "line %s: ", Decimal(result.line, digits));
  FormatText(whatText, 128, what, number);
  FormatText(text, size, "%s%s", line, whatText);
}

bool StubSettingsPath(const WideChar* stubPath, WideChar* path, std::size_t size) {
  // For "C:\g\Q8Main.EXE" the name starts at 5 and its extension 6 units later, so the first 11
  // units, "C:\g\Q8Main", are kept and .txt added; a name with no dot is kept whole.
  const std::size_t name = NameStart(stubPath);
  const std::size_t stem = name + ExtensionStart(stubPath + name);
  std::size_t n = 0;
  path[0] = 0;
  return Append(path, size, &n, stubPath, stem) && Append(path, size, &n, u".txt", 4);
}

namespace {

StubError Resolve(const WideChar* stubPath, const StubSettings& settings, SamePathFn same,
                  StubTarget* target) {
  // Static rather than on the stack; plain gets the stub's folder, last separator included, then
  // the relative game path.
  static WideChar plain[kStubPathSize], launcher[kStubPathSize];
  const std::size_t folder = NameStart(stubPath);
  std::size_t n = 0;
  if (!Append(plain, kStubPathSize, &n, stubPath, folder) ||
      !Append(plain, kStubPathSize, &n, settings.game, Length(settings.game)))
    return StubError::kPathTooLong;
  // same decides whether two paths are one file; SameStubPath compares without case.
  if (same(plain, stubPath)) return StubError::kNamesStub;

  // The launcher that starts this stub: its name less the tail the launcher
  // puts after its own stem ("Main"), with .exe.
  const WideChar* name = stubPath + folder;
  // named holds when the stub's stem ends in the tail, compared as ASCII without case; stem >=
  // tail keeps the index from going below the name's start.
  const std::size_t stem = ExtensionStart(name), tail = sizeof Q8_GAME_STEM_TAIL - 1;
  bool named = stem >= tail;
  for (std::size_t i = 0; named && i < tail; ++i)
    named = LowerAscii(name[stem - tail + i]) == LowerAscii(Q8_GAME_STEM_TAIL[i]);
  if (named) {
    std::size_t m = 0;
    // The launcher's path is the stub's folder and stem less its tail, then .exe; if it does not
    // fit, the check is skipped.
    if (Append(launcher, kStubPathSize, &m, stubPath, folder + stem - tail) &&
        Append(launcher, kStubPathSize, &m, u".exe", 4) && same(plain, launcher))
      return StubError::kNamesLauncher;
  }

  const std::size_t size = sizeof target->game / sizeof target->game[0];
  // plain is shorter than kStubPathSize, and the field's 8 extra units leave room for the
  // long-form prefix.
  if (!StubUsablePath(plain, target->game, size)) return StubError::kPathTooLong;

  // The working folder, without a last separator unless it is a drive's root.
  std::size_t f = 0;
  target->folder[0] = 0;
  // Unset: the folder that holds the game, cut from plain.
  if (settings.folder[0] == 0) {
    Append(target->folder, size, &f, plain, NameStart(plain));
  } else if (settings.folder[0] == u'.' && settings.folder[1] == 0) {
    Append(target->folder, size, &f, stubPath, folder);
  } else if (!Append(target->folder, size, &f, stubPath, folder) ||
             !Append(target->folder, size, &f, settings.folder, Length(settings.folder)) ||
             f >= kStubPathSize) {
    // The working folder stays in the plain form, so it must fit kStubPathSize with its
    // terminator.
    return StubError::kPathTooLong;
  }
  // A drive's root keeps its separator: "C:\" stays, "C:\g\data\" becomes "C:\g\data"; f > 1 keeps
  // f - 2 in range.
  if (f > 1 && IsSeparator(target->folder[f - 1]) && target->folder[f - 2] != u':')
    target->folder[--f] = 0;
  return StubError::kNone;
}

}  // namespace

StubError ResolveStubTarget(const WideChar* stubPath, const StubSettings& settings, SamePathFn same,
                            StubTarget* target) {
  const StubError error = Resolve(stubPath, settings, same, target);
  // Nothing half-made is left to start.
  if (error != StubError::kNone) target->game[0] = target->folder[0] = 0;
  return error;
}

bool BuildStubCommandLine(const WideChar* game, const WideChar* tail, WideChar* line,
                          std::size_t size) {
  std::size_t n = 0;
  line[0] = 0;
  const std::size_t tailLength = Length(tail);
  // The game's path is quoted so spaces in it stay one argument: C:\g\Game.exe and tail -w give
  // "C:\g\Game.exe" -w; an empty tail adds no space.
  return Append(line, size, &n, u"\"", 1) && Append(line, size, &n, game, Length(game)) &&
         Append(line, size, &n, u"\"", 1) &&
         (tailLength == 0 ||
          (Append(line, size, &n, u" ", 1) && Append(line, size, &n, tail, tailLength)));
}
