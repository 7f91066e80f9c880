// Q8Doctor.exe [--wait] [LAUNCHER]: tells a game's developer, or a player, why a launcher
// does or does not see its game: the names it probes (built by the launcher's own naming
// code) and the named objects that look meant for it but that its probe cannot see.
// Exit codes: 0 the game's semaphore is held; 1 it is not; 2 bad usage.
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <cstdarg>
#include <cwchar>

#include "launcher/instance_guard/event_names.h"
#include "launcher/launch.h"
#include "launcher/presence/presence.h"
#include "resources/version.h"
#include "stub/stub.h"
#include "stub/stub_files_win32.h"
#include "tools/doctor_judgement.h"
#include "tools/exit_codes.h"

namespace {

HANDLE out = nullptr;

// Writes one line: UTF-16 to a console, UTF-8 to anything else, so a pasted report keeps
// the path, whatever its script.
void Say(const wchar_t* format, ...) {
  static wchar_t line[2 * kLongText];
  static char utf8[6 * kLongText];
  va_list args;
  va_start(args, format);
  _vsnwprintf(line, 2 * kLongText - 3, format, args);
  va_end(args);
  line[2 * kLongText - 3] = 0;
  std::wcscat(line, L"\r\n");
  const int length = lstrlenW(line);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, line, length, &written, nullptr);
  } else {
    WriteFile(out, utf8,
              WideCharToMultiByte(CP_UTF8, 0, line, length, utf8, sizeof utf8, nullptr, nullptr),
              &written, nullptr);
  }
}

// To the ANSI code page; lossy, if given, is set when a character has no equivalent there
// (a question the call refuses for UTF-8).
int ToAnsi(const wchar_t* text, char* ansi, int size, BOOL* lossy) {
  return WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, size, nullptr,
                             GetACP() == CP_UTF8 ? nullptr : lossy);
}

// ntdll's object directory calls, found at run time: a system without them still gets
// the direct probes.
using OpenDirectoryCall = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using QueryDirectoryCall = NTSTATUS(NTAPI*)(HANDLE, void*, ULONG, BOOLEAN, BOOLEAN, ULONG*, ULONG*);
constexpr ACCESS_MASK kDirectoryQuery = 0x1;
constexpr NTSTATUS kStatusMoreEntries = 0x105;
constexpr NTSTATUS kStatusNoMoreEntries = static_cast<NTSTATUS>(0x8000001AUL);

// Says each near miss among the objects of the directory at path, counting
// them in misses; false, after a line that says why, when it cannot be listed.
bool ListDirectory(const DoctorLauncher& launcher, const wchar_t* path, bool global, int* misses) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto open = reinterpret_cast<OpenDirectoryCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenDirectoryObject")));
  auto query = reinterpret_cast<QueryDirectoryCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryObject")));
  if (open == nullptr || query == nullptr) {
    Say(L"near misses: this system cannot list named objects (no NtOpenDirectoryObject or "
        L"NtQueryDirectoryObject); the probes above still stand");
    return false;
  }
  const USHORT bytes = static_cast<USHORT>(2 * std::wcslen(path));
  UNICODE_STRING name = {bytes, bytes, const_cast<wchar_t*>(path)};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE directory = nullptr;
  NTSTATUS status = open(&directory, kDirectoryQuery, &attributes);
  if (status != 0) {
    Say(L"near misses: the named objects in %ls cannot be listed (status 0x%08lX); the probes "
        L"above still stand",
        path, static_cast<unsigned long>(status));
    return false;
  }
  // One entry a call: the oldest form of the call, which every version answers.
  alignas(8) static unsigned char buffer[0x10000 + 0x10000 + 64];
  static wchar_t entryName[kLongText + 1], entryType[kLongText + 1], why[1024];
  ULONG context = 0, returned = 0;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    status = query(directory, buffer, sizeof buffer, TRUE, restart, &context, &returned);
    if (status != 0 && status != kStatusMoreEntries) break;
    // An entry is the object's name and its type's, neither of them ended.
    const UNICODE_STRING* entry = reinterpret_cast<const UNICODE_STRING*>(buffer);
    lstrcpynW(entryName, entry[0].Buffer, entry[0].Length / 2 + 1);
    lstrcpynW(entryType, entry[1].Buffer, entry[1].Length / 2 + 1);
    if (JudgeObject(launcher, entryName, entryType, global, why, 1024)) {
      ++*misses;
      Say(L"near miss: %ls \"%ls%ls\": %ls", entryType, global ? L"Global\\" : L"", entryName, why);
    }
  }
  CloseHandle(directory);
  if (status != kStatusNoMoreEntries)
    Say(L"near misses: listing %ls stopped early (status 0x%08lX)", path,
        static_cast<unsigned long>(status));
  return true;
}

// Reports the named objects that look meant for the launcher: those of its
// session, whose names it probes, and the global ones, which it never sees.
void ReportNearMisses(const DoctorLauncher& launcher) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  wchar_t local[64] = L"\\BaseNamedObjects";
  // Session 0's own namespace is the global one.
  if (session != 0) _snwprintf(local, 63, L"\\Sessions\\%lu\\BaseNamedObjects", session);
  int misses = 0;
  const bool listed =
      ListDirectory(launcher, local, false, &misses) &&
      (session == 0 || ListDirectory(launcher, L"\\BaseNamedObjects", true, &misses));
  if (listed && misses == 0) Say(L"near misses: none");
}

// Says what one of the launcher's events tells, opening it without creating
// it: absent, there and not set, set, its name held by another kind of
// object, or the system's refusal to say (%lu: the error).
void SayEvent(const char* name, const wchar_t* absent, const wchar_t* notSet, const wchar_t* set,
              const wchar_t* otherKind, const wchar_t* refused) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) {
    const DWORD error = GetLastError();
    const wchar_t* line = error == ERROR_FILE_NOT_FOUND   ? absent
                          : error == ERROR_INVALID_HANDLE ? otherKind
                                                          : refused;
    Say(line, error);
    return;
  }
  const bool isSet = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  Say(isSet ? set : notSet);
}

void ReportEvents() {
  SayEvent(kInstanceEventName, L"launcher running: no",
           L"launcher running: yes (its instance event exists in this session)",
           L"launcher running: yes (its instance event exists in this session)",
           L"launcher running: no, and none can start: another kind of object holds the instance "
           L"event's name, so a launcher started now ends at once",
           L"launcher running: cannot tell (error %lu opening its instance event)");
  SayEvent(kQuitEventName, L"quit event: absent", L"quit event: exists, not set",
           L"quit event: exists and is set: a launcher that watches the game ends",
           L"quit event: another kind of object holds its name: the launcher cannot be told to "
           L"quit",
           L"quit event: cannot tell (error %lu opening it)");
}

// Says a presence name, and when it has bytes of 0x80 and above, its bytes
// with those (and controls) as \xNN: the bytes the launcher opens, whatever a
// console makes of them.
void SayName(const wchar_t* label, const ProbedName& e) {
  wchar_t bytes[4 * kNameBufferSize + 1];
  int n = 0;
  bool high = false;
  for (const unsigned char* b = reinterpret_cast<const unsigned char*>(e.ansi); *b != 0; ++b) {
    high |= *b >= 0x80;
    if (*b >= 0x20 && *b < 0x80)
      bytes[n++] = *b;
    else
      n += _snwprintf(bytes + n, 5, L"\\x%02X", *b);
  }
  bytes[n] = 0;
  if (!e.exists)
    Say(L"%ls: none: the launcher's path has no %ls, so it probes for nothing", label,
        e.whose[0] == L'g' ? L"dot" : L"backslash");
  else if (high)
    Say(L"%ls: %ls (bytes: %ls)", label, e.wide, bytes);
  else
    Say(L"%ls: %ls", label, e.wide);
}

// Whether the program at path is Q8Stub.exe, by its version block.
bool IsStub(const wchar_t* path) {
  static unsigned char block[65536];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  wchar_t* name = nullptr;
  UINT length = 0;
  return size != 0 && size <= sizeof block && GetFileVersionInfoW(path, 0, size, block) &&
         VerQueryValueW(block, L"\\StringFileInfo\\040904b0\\InternalName",
                        reinterpret_cast<void**>(&name), &length) &&
         length > 0 && std::wcscmp(name, L"Q8Stub") == 0;
}

// Whether path (plain or long) names a folder, or a file if folder is false.
bool Exists(const wchar_t* path, bool folder) {
  static plat::WideChar usable[kStubPathSize + 8];
  if (!StubUsablePath(reinterpret_cast<const plat::WideChar*>(path), usable, kStubPathSize + 8))
    return false;
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(usable));
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// When the game beside the launcher is the ready stub, says so, and reads its
// settings and resolves what they name as the stub itself does.
void ReportStub(const wchar_t* launcher) {
  static wchar_t game[kLongText], settingsPath[kLongText];
  static unsigned char bytes[kStubSettingsMaxBytes + 1];
  static StubSettings settings;
  static StubTarget target;
  const wchar_t* slash = std::wcsrchr(launcher, L'\\');
  const wchar_t* name = reinterpret_cast<const wchar_t*>(kGameExecutable);
  if (slash == nullptr || slash - launcher + 1 + std::wcslen(name) >= kLongText) return;
  lstrcpynW(game, launcher, static_cast<int>(slash - launcher) + 2);
  std::wcscat(game, name);
  if (!IsStub(game)) return;
  Say(L"stub: %ls is Q8Stub.exe, which announces the game and starts the one its settings name",
      name);
  auto* wide = reinterpret_cast<plat::WideChar*>(settingsPath);
  if (!StubSettingsPath(reinterpret_cast<const plat::WideChar*>(game), wide, kLongText)) return;
  const long size = ReadStubSettingsFile(wide, bytes);
  if (size < 0) {
    Say(L"stub settings: %ls: cannot be read (error %lu)", settingsPath, GetLastError());
    return;
  }
  StubReadResult read = ReadStubSettings(bytes, static_cast<std::size_t>(size), &settings);
  if (read.error == StubError::kNone)
    read.error = ResolveStubTarget(reinterpret_cast<const plat::WideChar*>(game), settings,
                                   SameStubPath, &target);
  if (read.error != StubError::kNone) {
    plat::WideChar why[256];
    DescribeStubError(read, why, 256);
    Say(L"stub settings: %ls: %ls", settingsPath, reinterpret_cast<const wchar_t*>(why));
    return;
  }
  const wchar_t* gamePath = reinterpret_cast<const wchar_t*>(target.game);
  const wchar_t* folder = reinterpret_cast<const wchar_t*>(target.folder);
  Say(L"stub game: %ls: %ls", gamePath,
      Exists(gamePath, false) ? L"found"
                              : L"not found: the stub shows an error and starts nothing");
  Say(L"stub working folder: %ls: %ls", folder,
      Exists(folder, true) ? L"found" : L"not found: the game cannot be started in it");
}

int Usage() {
  out = GetStdHandle(STD_ERROR_HANDLE);
  Say(L"usage: Q8Doctor.exe [--wait] [LAUNCHER]");
  Say(L"  LAUNCHER: the launcher's path or folder (default: Q8.exe beside Q8Doctor.exe)");
  Say(L"  --wait: wait up to %lu s for the game to announce itself, as the launcher does",
      kStartupTimeoutMs / 1000);
  return kDoctorUsage;
}

int Run() {
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  bool wait = false, bad = args == nullptr;
  const wchar_t* given = nullptr;
  for (int i = 1; i < count && !bad; ++i) {
    if (std::wcscmp(args[i], L"--wait") == 0) {
      wait = true;
    } else {
      bad = args[i][0] == L'-' || args[i][0] == 0 || std::wcscmp(args[i], L"/?") == 0 ||
            given != nullptr;
      given = args[i];
    }
  }
  static wchar_t launcher[kLongText];  // the launcher's full path
  const DWORD n = given == nullptr ? GetModuleFileNameW(nullptr, launcher, kLongText - 8)
                                   : GetFullPathNameW(given, kLongText - 8, launcher, nullptr);
  LocalFree(args);
  if (bad || n == 0 || (given != nullptr && n >= kLongText - 8)) return Usage();
  // No path means the launcher beside this program, a folder the one in it.
  wchar_t* end = given == nullptr ? std::wcsrchr(launcher, L'\\') : launcher + n - 1;
  if (end == nullptr) return Usage();
  DWORD attributes = GetFileAttributesW(launcher);
  if (given == nullptr ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    if (*end != L'\\') *++end = L'\\';
    std::wcscpy(end + 1, kDefaultLauncher);
    attributes = GetFileAttributesW(launcher);
  }
  Say(L"Q8Doctor " Q8_VERSION_STRING L": why the launcher does or does not see the game");
  Say(L"launcher: %ls", launcher);
  Say(L"launcher file: %ls", attributes == INVALID_FILE_ATTRIBUTES
                                 ? L"not found (the names below hold all the same)"
                                 : L"found");
  ReportStub(launcher);
  Say(L"ANSI code page: %u", GetACP());
  static char ansi[4 * kLongText];
  BOOL lossy = FALSE;
  const int bytes = ToAnsi(launcher, ansi, sizeof ansi, &lossy);
  if (bytes == 0) ansi[0] = 0;
  if (lossy)
    Say(L"note: the ANSI code page has no character for some of the path's: the launcher reads "
        L"them as ?");
  if (bytes > static_cast<int>(kPathCapacity))
    Say(L"note: the path is %d bytes in the ANSI code page: the launcher reads only the first %u",
        bytes - 1, static_cast<unsigned>(kPathCapacity - 1));

  DoctorLauncher judged;
  ExamineLauncher(
      {[](const wchar_t* text, char* ansi, int size) { return ToAnsi(text, ansi, size, nullptr); },
       [](const char* ansi, wchar_t* text, int size) {
         return MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, size);
       },
       [](const wchar_t* text, wchar_t* upper, int size) {
         if (!LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, -1, upper, size))
           lstrcpynW(upper, text, size);
       }},
      launcher, ansi, &judged);
  const ProbedName& game = judged.game;
  const ProbedName& companion = judged.companion;
  SayName(L"game presence name", game);
  SayName(L"companion presence name", companion);
  wchar_t started[kNameBufferSize];
  if (RenamedLauncher(judged, started)) {
    Say(L"renamed launcher: it starts %ls, which announces itself as %ls, but it probes for "
        L"%ls: name the launcher %ls",
        reinterpret_cast<const wchar_t*>(kGameExecutable), started,
        game.exists ? game.wide : L"nothing", kDefaultLauncher);
  }
  ReportEvents();

  // The launcher counts a semaphore that refuses it as held; the doctor says
  // which of the two it is, as a support answer turns on it.
  auto state = [](const char* name) {
    if (!ProbePresence(name)) return L"not held";
    HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE, FALSE, name);
    if (semaphore == nullptr)
      return L"held, but this account may not open it (a program with more rights made it)";
    CloseHandle(semaphore);
    return L"held";
  };
  bool held = game.exists && ProbePresence(game.ansi);
  if (wait && game.exists && !held) {
    Say(L"waiting up to %lu s for the game's semaphore, checking every %lu ms",
        kStartupTimeoutMs / 1000, kStartupPollMs);
    const DWORD start = GetTickCount();
    held = WaitForStartup([&game] { return ProbePresence(game.ansi); });
    const DWORD after = GetTickCount() - start;
    if (held)
      Say(L"game's semaphore %ls: held, appeared after %lu.%03lu s", game.wide, after / 1000,
          after % 1000);
    else
      Say(L"game's semaphore %ls: not held after %lu s", game.wide, kStartupTimeoutMs / 1000);
  } else if (game.exists) {
    Say(L"game's semaphore %ls: %ls", game.wide, state(game.ansi));
  }
  if (companion.exists)
    Say(L"companion's semaphore %ls: %ls", companion.wide, state(companion.ansi));

  ReportNearMisses(judged);
  Say(held ? L"result: the launcher sees the game" : L"result: the launcher does not see the game");
  return held ? kDoctorSeen : kDoctorNotSeen;
}

}  // namespace

int main() {
  const int code = Run();
  // Alone in a console the system made for it (a double-click) and closes as it ends, it
  // waits for a key so that what it said can be read; from a command prompt it ends at once.
  DWORD processes[2], mode = 0, n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(out, &mode) &&
      GetConsoleMode(in, &mode)) {
    Say(L"press a key to close this window");
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    while (ReadConsoleInputW(in, &record, 1, &n) && n == 1 &&
           !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
    }
  }
  return code;
}
