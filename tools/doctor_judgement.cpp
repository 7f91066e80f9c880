#include "tools/doctor_judgement.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>

namespace {

// Appends a formatted clause to text (size units), "; " between clauses. What
// does not fit is cut, and a clause with no room for its "; " and a unit of
// its own is left out: the text is what more room would hold, cut, and never
// ends in a separator.
void Append(wchar_t* text, std::size_t size, const wchar_t* format, ...) {
  if (text[0] != 0) {
    if (std::wcslen(text) + 3 >= size) return;
    std::wcscat(text, L"; ");
  }
  const std::size_t used = std::wcslen(text);
  va_list args;
  va_start(args, format);
  // Windows' own formatting (MinGW's C99 form brings its own printf), which does not
  // end a clause cut short, so it is ended here.
#ifdef _WIN32
  _vsnwprintf(text + used, size - used, format, args);
#else
  std::vswprintf(text + used, size - used, format, args);
#endif
  va_end(args);
  text[size - 1] = 0;
}

void Settle(const DoctorSystem& system, ProbedName* e, const wchar_t* whose, bool exists) {
  e->whose = whose;
  e->exists = exists;
  // Nothing of a failed conversion stays: the name's file part is read too.
  if (!exists || system.fromAnsi(e->ansi, e->wide, kNameBufferSize) == 0)
    std::wmemset(e->wide, 0, kNameBufferSize);
  system.upper(e->wide, e->upper, kNameBufferSize);
}

// The game's presence name, as a listing shows it (kNameBufferSize units),
// that a launcher called file in the same folder probes for; false when it
// probes for none.
bool GameNameOfLauncher(const DoctorLauncher& launcher, const wchar_t* file, wchar_t* name) {
  wchar_t path[kLongText] = L"";
  char ansi[4 * kLongText], built[kNameBufferSize];
  if (launcher.folderLength + std::wcslen(file) >= kLongText) return false;
  std::wcsncat(path, launcher.path, launcher.folderLength);
  std::wcscat(path, file);
  return launcher.system.toAnsi(path, ansi, sizeof ansi) != 0 &&
         BuildGamePresenceNameFor(ansi, built) &&
         launcher.system.fromAnsi(built, name, kNameBufferSize) != 0;
}

// Appends why name (upper, upper-cased) is not what the launcher probes;
// false when it looks meant for nothing the launcher probes.
bool Explain(const DoctorLauncher& launcher, const wchar_t* name, const wchar_t* upper,
             wchar_t* why, std::size_t size) {
  const ProbedName* const probed[] = {&launcher.game, &launcher.companion};
  for (const ProbedName* e : probed) {
    if (!e->exists || std::wcscmp(upper, e->upper) != 0) continue;
    if (std::wcscmp(name, e->wide) != 0)
      Append(why, size, L"the case differs from %ls: names are case-sensitive", e->wide);
    return true;
  }
  wchar_t upperPrefix[sizeof kPresencePrefix];
  launcher.system.upper(L"" Q8_PRESENCE_PREFIX, upperPrefix, sizeof kPresencePrefix);
  if (launcher.game.exists && std::wcsncmp(upper, upperPrefix, kPresencePrefixLength) == 0) {
    // Held under another file name: the launcher renamed after it (less the game suffix,
    // with this one's extension) if it probes exactly that name.
    const wchar_t* file = name + kPresencePrefixLength;
    Append(why, size, L"named after %ls, not %ls, the file this launcher probes for", file,
           launcher.game.wide + kPresencePrefixLength);
    const wchar_t* extension = std::wcsrchr(launcher.path + launcher.folderLength, L'.');
    if (extension == nullptr) extension = L".exe";
    wchar_t candidate[kNameBufferSize] = L"", probes[kNameBufferSize];
    const std::size_t n = std::wcslen(file), suffix = sizeof kGameSuffix - 1;
    if (n > suffix && n - suffix + std::wcslen(extension) < kNameBufferSize)
      std::wcscat(std::wcsncat(candidate, file, n - suffix), extension);
    if (candidate[0] != 0 && GameNameOfLauncher(launcher, candidate, probes) &&
        std::wcscmp(probes, name) == 0)
      Append(why, size, L"a launcher named %ls would see it", candidate);
    else
      Append(why, size, L"this launcher probes exactly %ls", launcher.game.wide);
    return true;
  }
  for (const ProbedName* e : probed) {
    const wchar_t* upperFile = e->upper + std::min(std::wcslen(e->upper), kPresencePrefixLength);
    if (!e->exists || std::wcsstr(upper, upperFile) == nullptr) continue;
    if (std::wcscmp(upper, upperFile) == 0)
      Append(why, size, L"no " Q8_PRESENCE_PREFIX " prefix: the launcher probes %ls", e->wide);
    else
      Append(why, size, L"not the %ls's presence name, which is exactly %ls", e->whose, e->wide);
    return true;
  }
  return false;
}

}  // namespace

void ExamineLauncher(const DoctorSystem& system, const wchar_t* path, const char* ansi,
                     DoctorLauncher* launcher) {
  *launcher = DoctorLauncher();
  launcher->system = system;
  launcher->path = path;
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  launcher->folderLength = slash == nullptr ? 0 : static_cast<std::size_t>(slash + 1 - path);
  Settle(system, &launcher->game, L"game", BuildGamePresenceNameFor(ansi, launcher->game.ansi));
  Settle(system, &launcher->companion, L"companion",
         BuildCompanionPresenceNameFor(ansi, launcher->companion.ansi));
}

bool RenamedLauncher(const DoctorLauncher& launcher, wchar_t* started) {
  return GameNameOfLauncher(launcher, kDefaultLauncher, started) &&
         (!launcher.game.exists || std::wcscmp(started, launcher.game.wide) != 0);
}

bool JudgeObject(const DoctorLauncher& launcher, const wchar_t* name, const wchar_t* type,
                 bool global, wchar_t* why, std::size_t size) {
  wchar_t upper[kLongText + 1];
  launcher.system.upper(name, upper, kLongText + 1);
  why[0] = 0;
  if (global) Append(why, size, L"created with Global\\, which the launcher's probe does not see");
  static const wchar_t* const kPlain[][2] = {
      {L"Mutant", L"a mutex"}, {L"Event", L"an event"},   {L"Section", L"a file mapping"},
      {L"Timer", L"a timer"},  {L"Job", L"a job object"}, {L"SymbolicLink", L"a symbolic link"}};
  // A type without a plain name is named as the system names it, cut to fit.
  wchar_t other[64] = L"an object of type ";
  const wchar_t* plain = std::wcsncat(other, type, 63 - std::wcslen(other));
  for (const auto& p : kPlain)
    if (std::wcscmp(type, p[0]) == 0) plain = p[1];
  if (!Explain(launcher, name, upper, why, size))
    why[0] = 0;
  else if (std::wcscmp(type, L"Semaphore") != 0)
    Append(why, size, L"%ls where a semaphore is needed", plain);
  return why[0] != 0;
}
