#include "tools/doctor_judgement.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

namespace {

constexpr std::size_t kGameSuffixLength = sizeof kGameSuffix - 1;

// Appends a formatted clause to text (size units), "; " between clauses.
void Append(wchar_t* text, std::size_t size, const wchar_t* format, ...) {
  std::size_t used = std::wcslen(text);
  if (used != 0 && used + 2 < size) {
    std::wcscat(text, L"; ");
    used += 2;
  }
  va_list args;
  va_start(args, format);
  // Windows' own formatting: MinGW's C99 form brings a printf of its own into
  // the program. A clause cut short fills the buffer, and only the C99 form
  // ends it, so it is ended here.
#ifdef _WIN32
  _vsnwprintf(text + used, size - used, format, args);
#else
  std::vswprintf(text + used, size - used, format, args);
#endif
  va_end(args);
  text[size - 1] = 0;
}

// Copies n units of text into a terminated buffer of size units.
void Copy(wchar_t* to, std::size_t size, const wchar_t* text, std::size_t n) {
  if (n >= size) n = size - 1;
  std::wmemcpy(to, text, n);
  to[n] = 0;
}

void Settle(const DoctorSystem& system, ProbedName* e, const wchar_t* whose, bool exists) {
  e->whose = whose;
  e->exists = exists;
  if (!exists || system.fromAnsi(e->ansi, e->wide, kNameBufferSize) == 0) e->wide[0] = 0;
  system.upper(e->wide, e->upper, kNameBufferSize);
}

// An object type in plain words, with its article; other (64 units) holds
// the words for a type without a plain name.
const wchar_t* PlainType(const wchar_t* type, wchar_t* other) {
  static const wchar_t* const kPlain[][2] = {{L"Mutant", L"a mutex"},
                                             {L"Event", L"an event"},
                                             {L"Section", L"a file mapping"},
                                             {L"Semaphore", L"a semaphore"},
                                             {L"Timer", L"a timer"},
                                             {L"Job", L"a job object"},
                                             {L"SymbolicLink", L"a symbolic link"}};
  for (const auto& plain : kPlain) {
    if (std::wcscmp(type, plain[0]) == 0) return plain[1];
  }
  Copy(other, 64, L"an object of type ", 18);
  std::wcsncat(other, type, 63 - 18);
  return other;
}

// The game's presence name, as a listing shows it, that a launcher called
// file in the same folder probes for; false when it probes for none.
bool GameNameOfLauncher(const DoctorLauncher& launcher, const wchar_t* file, wchar_t* name,
                        std::size_t size) {
  wchar_t path[kLongText];
  char ansi[4 * kLongText];
  if (launcher.folderLength + std::wcslen(file) >= kLongText) return false;
  Copy(path, kLongText, launcher.path, launcher.folderLength);
  std::wcscat(path, file);
  char built[kNameBufferSize];
  return launcher.system.toAnsi(path, ansi, sizeof ansi) != 0 &&
         BuildGamePresenceNameFor(ansi, built) &&
         launcher.system.fromAnsi(built, name, static_cast<int>(size)) != 0;
}

// Why a presence name held under another file name is not the game's, and
// which launcher, renamed, would probe for it, where the naming rule gives one
// from the file name as held: the name less the game suffix, with this
// launcher's extension, if it probes exactly that name (names lowered from
// bytes of a double-byte code page need not convert back).
void ExplainOtherFile(const DoctorLauncher& launcher, const wchar_t* name, wchar_t* why,
                      std::size_t size) {
  const wchar_t* file = name + kPresencePrefixLength;
  Append(why, size, L"named after %ls, not %ls, the file this launcher probes for", file,
         launcher.game.wide + kPresencePrefixLength);
  // A launcher file name without a dot gets the usual extension.
  const wchar_t* extension = std::wcsrchr(launcher.path + launcher.folderLength, L'.');
  if (extension == nullptr) extension = L".exe";
  wchar_t candidate[kNameBufferSize], probed[kNameBufferSize];
  const std::size_t n = std::wcslen(file);
  if (n > kGameSuffixLength && n - kGameSuffixLength + std::wcslen(extension) < kNameBufferSize) {
    Copy(candidate, kNameBufferSize, file, n - kGameSuffixLength);
    std::wcscat(candidate, extension);
    if (GameNameOfLauncher(launcher, candidate, probed, kNameBufferSize) &&
        std::wcscmp(probed, name) == 0) {
      Append(why, size, L"a launcher named %ls would see it", candidate);
      return;
    }
  }
  Append(why, size, L"this launcher probes exactly %ls", launcher.game.wide);
}

}  // namespace

void ExamineLauncher(const DoctorSystem& system, const wchar_t* path, const char* ansi,
                     DoctorLauncher* launcher) {
  *launcher = DoctorLauncher();
  launcher->system = system;
  launcher->path = path;
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  launcher->folderLength = slash == nullptr ? 0 : static_cast<std::size_t>(slash + 1 - path);
  ProbedName& game = launcher->game;
  ProbedName& companion = launcher->companion;
  Settle(system, &game, L"game", BuildGamePresenceNameFor(ansi, game.ansi));
  Settle(system, &companion, L"companion", BuildCompanionPresenceNameFor(ansi, companion.ansi));
}

bool RenamedLauncher(const DoctorLauncher& launcher, wchar_t* started) {
  return GameNameOfLauncher(launcher, kDefaultLauncher, started, kNameBufferSize) &&
         (!launcher.game.exists || std::wcscmp(started, launcher.game.wide) != 0);
}

bool JudgeObject(const DoctorLauncher& launcher, const wchar_t* name, const wchar_t* type,
                 bool global, wchar_t* why, std::size_t size) {
  wchar_t upper[kLongText + 1], prefix[sizeof kPresencePrefix], upperPrefix[sizeof kPresencePrefix];
  launcher.system.upper(name, upper, kLongText + 1);
  for (std::size_t i = 0; i < sizeof kPresencePrefix; ++i) prefix[i] = kPresencePrefix[i];
  launcher.system.upper(prefix, upperPrefix, sizeof kPresencePrefix);
  why[0] = 0;
  if (global) Append(why, size, L"created with Global\\, which the launcher's probe does not see");
  const ProbedName* const probed[] = {&launcher.game, &launcher.companion};
  bool meant = false;
  for (const ProbedName* e : probed) {
    if (!e->exists) continue;
    if (std::wcscmp(name, e->wide) == 0) {
      meant = true;
    } else if (std::wcscmp(upper, e->upper) == 0) {
      meant = true;
      Append(why, size, L"the case differs from %ls: names are case-sensitive", e->wide);
    }
    if (meant) break;
  }
  if (!meant && launcher.game.exists &&
      std::wcsncmp(upper, upperPrefix, kPresencePrefixLength) == 0) {
    meant = true;
    ExplainOtherFile(launcher, name, why, size);
  }
  for (const ProbedName* e : probed) {
    const std::size_t length = std::wcslen(e->upper);
    const wchar_t* upperFile =
        e->upper + (length < kPresencePrefixLength ? length : kPresencePrefixLength);
    if (meant || !e->exists || std::wcsstr(upper, upperFile) == nullptr) continue;
    meant = true;
    if (std::wcscmp(upper, upperFile) == 0) {
      Append(why, size, L"no $$s$$ prefix: the launcher probes %ls", e->wide);
    } else {
      Append(why, size, L"not the %ls's presence name, which is exactly %ls", e->whose, e->wide);
    }
  }
  if (!meant) {
    why[0] = 0;
    return false;
  }
  wchar_t other[64];
  if (std::wcscmp(type, L"Semaphore") != 0) {
    Append(why, size, L"%ls where a semaphore is needed", PlainType(type, other));
  }
  return why[0] != 0;
}
