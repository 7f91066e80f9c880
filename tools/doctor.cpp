// Q8Doctor.exe: tells a game's developer, or a player, why a launcher does or
// does not see its game. Object names are case-sensitive and typed, so a game
// that holds its presence semaphore under a slightly wrong name, or holds the
// right name as another kind of object, runs fine while the launcher waits in
// vain; this tool shows the names the launcher probes and what the session
// holds instead.
//
//   Q8Doctor.exe [--wait] [LAUNCHER]
//
// LAUNCHER is the launcher's path (default: Q8.exe beside this program; the
// file need not exist; a folder means Q8.exe in it). It prints one fact a
// line: the launcher's path, the presence names it probes (built by the
// launcher's own naming code, from the path in the ANSI code page as the
// launcher reads its own), whether a launcher and its quit event exist,
// whether the game's and the companion's semaphores are held, and every named
// object of the session and of the global namespace that looks meant for the
// launcher but that its probe cannot see, with the mistake in plain words.
// --wait polls for the game's semaphore every 250 ms for up to 30 s, with the
// launcher's own start-up wait, so it decides as the launcher does.
//
// Alone in its console (a double-click), it then waits for a key.
//
// Exit codes: 0 the game's semaphore is held; 1 it is not; 2 bad usage.
// Text goes to a console in UTF-16 and to a pipe or file in UTF-8, so a pasted
// report keeps the path, whatever its script.
#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "launcher/instance_guard/event_names.h"
#include "launcher/launch.h"
#include "launcher/presence/presence.h"
#include "resources/version.h"
#include "tools/doctor_judgement.h"

namespace {

const wchar_t* const kGameFile = reinterpret_cast<const wchar_t*>(kGameExecutable);

HANDLE out = nullptr;

// Writes one line: UTF-16 to a console, UTF-8 to anything else.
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
    return;
  }
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, line, length, utf8, sizeof utf8, nullptr, nullptr);
  WriteFile(out, utf8, bytes, &written, nullptr);
}

// Copies n units of text into a terminated buffer of size units.
void Copy(wchar_t* to, size_t size, const wchar_t* text, size_t n) {
  if (n >= size) n = size - 1;
  std::wmemcpy(to, text, n);
  to[n] = 0;
}

// Upper-cases text into a buffer of size units, in every script.
void Upper(const wchar_t* text, wchar_t* upper, int size) {
  const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, -1, upper, size);
  if (n == 0) Copy(upper, size, text, std::wcslen(text));
}

bool EndsWith(const wchar_t* text, const wchar_t* tail) {
  const size_t n = std::wcslen(text), m = std::wcslen(tail);
  return n >= m && std::wcscmp(text + n - m, tail) == 0;
}

// The ANSI bytes of a name with those of 0x80 and above (and controls) as
// \xNN: the bytes the launcher opens, whatever a console makes of them.
const wchar_t* Escaped(const char* ansi) {
  static wchar_t text[4 * kNameBufferSize + 1];
  size_t n = 0;
  for (const unsigned char* b = reinterpret_cast<const unsigned char*>(ansi); *b != 0; ++b) {
    if (*b >= 0x20 && *b < 0x80) {
      text[n++] = *b;
    } else {
      const wchar_t* const kHex = L"0123456789ABCDEF";
      text[n++] = L'\\';
      text[n++] = L'x';
      text[n++] = kHex[*b >> 4];
      text[n++] = kHex[*b & 0xF];
    }
  }
  text[n] = 0;
  return text;
}

bool HasHighBytes(const char* ansi) {
  for (; *ansi != 0; ++ansi) {
    if (static_cast<unsigned char>(*ansi) >= 0x80) return true;
  }
  return false;
}

// Converts a UTF-16 path to the ANSI code page as the system hands a program
// its own path; lossy, if given, is set when a character has no equivalent
// there.
int ToAnsi(const wchar_t* path, char* ansi, int size, BOOL* lossy) {
  if (lossy != nullptr) *lossy = FALSE;
  const UINT page = GetACP();
  return WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, size, nullptr,
                             page == CP_UTF8 ? nullptr : lossy);
}

int ToAnsi(const wchar_t* path, char* ansi, int size) {
  return ToAnsi(path, ansi, size, nullptr);
}

// A name's ANSI bytes as the system converts them when a probe opens it.
int FromAnsi(const char* ansi, wchar_t* text, int size) {
  return MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, size);
}

// The object directory calls of ntdll, found at run time: no import library,
// and a system without them still gets the direct probes.
struct NtString {
  USHORT length;
  USHORT maximumLength;
  wchar_t* buffer;
};
struct NtAttributes {
  ULONG length;
  HANDLE root;
  NtString* name;
  ULONG attributes;
  void* securityDescriptor;
  void* securityQuality;
};
struct NtDirectoryEntry {
  NtString name;
  NtString type;
};
using OpenDirectoryCall = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, NtAttributes*);
using QueryDirectoryCall = LONG(NTAPI*)(HANDLE, void*, ULONG, BOOLEAN, BOOLEAN, ULONG*, ULONG*);
constexpr ACCESS_MASK kDirectoryQuery = 0x1;
constexpr ULONG kCaseInsensitive = 0x40;
constexpr LONG kStatusMoreEntries = 0x105;
constexpr LONG kStatusNoMoreEntries = static_cast<LONG>(0x8000001AUL);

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
  NtString name = {static_cast<USHORT>(2 * std::wcslen(path)),
                   static_cast<USHORT>(2 * std::wcslen(path)), const_cast<wchar_t*>(path)};
  NtAttributes attributes = {sizeof attributes, nullptr, &name, kCaseInsensitive, nullptr, nullptr};
  HANDLE directory = nullptr;
  LONG status = open(&directory, kDirectoryQuery, &attributes);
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
    const NtDirectoryEntry* entry = reinterpret_cast<const NtDirectoryEntry*>(buffer);
    Copy(entryName, kLongText + 1, entry->name.buffer, entry->name.length / 2);
    Copy(entryType, kLongText + 1, entry->type.buffer, entry->type.length / 2);
    if (JudgeObject(launcher, entryName, entryType, global, why, 1024)) {
      ++*misses;
      Say(L"near miss: %ls \"%ls%ls\": %ls", entryType, global ? L"Global\\" : L"", entryName, why);
    }
  }
  CloseHandle(directory);
  if (status != kStatusNoMoreEntries) {
    Say(L"near misses: listing %ls stopped early (status 0x%08lX)", path,
        static_cast<unsigned long>(status));
  }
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
  bool listed = ListDirectory(launcher, local, false, &misses);
  if (listed && session != 0)
    listed = ListDirectory(launcher, L"\\BaseNamedObjects", true, &misses);
  if (listed && misses == 0) Say(L"near misses: none");
}

// Opens one of the launcher's events without creating it: 0 absent, 1 there
// (2 when set), -1 the name is held by another kind of object, else the error.
long EventState(const char* name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error == ERROR_INVALID_HANDLE ? -1 : error;
  }
  const bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return set ? 2 : 1;
}

void ReportEvents() {
  const long instance = EventState(kInstanceEventName);
  if (instance == 1 || instance == 2) {
    Say(L"launcher running: yes (its instance event exists in this session)");
  } else if (instance == 0) {
    Say(L"launcher running: no");
  } else if (instance == -1) {
    Say(L"launcher running: no, and none can start: another kind of object holds the instance "
        L"event's name, so a launcher started now ends at once");
  } else {
    Say(L"launcher running: cannot tell (error %ld opening its instance event)", instance);
  }
  const long quit = EventState(kQuitEventName);
  if (quit == 0) {
    Say(L"quit event: absent");
  } else if (quit == 1) {
    Say(L"quit event: exists, not set");
  } else if (quit == 2) {
    Say(L"quit event: exists and is set: a launcher that watches the game ends");
  } else if (quit == -1) {
    Say(L"quit event: another kind of object holds its name: the launcher cannot be told to "
        L"quit");
  } else {
    Say(L"quit event: cannot tell (error %ld opening it)", quit);
  }
}

void SayName(const wchar_t* label, const ProbedName& e) {
  if (!e.exists) {
    Say(L"%ls: none: the launcher's path has no %ls, so it probes for nothing", label,
        e.whose[0] == L'g' ? L"dot" : L"backslash");
  } else if (HasHighBytes(e.ansi)) {
    Say(L"%ls: %ls (bytes: %ls)", label, e.wide, Escaped(e.ansi));
  } else {
    Say(L"%ls: %ls", label, e.wide);
  }
}

int Usage() {
  out = GetStdHandle(STD_ERROR_HANDLE);
  Say(L"usage: Q8Doctor.exe [--wait] [LAUNCHER]");
  Say(L"  LAUNCHER: the launcher's path or folder (default: Q8.exe beside Q8Doctor.exe)");
  Say(L"  --wait: wait up to %lu s for the game to announce itself, as the launcher does",
      kStartupTimeoutMs / 1000);
  return 2;
}

// Started by a double-click, the doctor is alone in a console window that the
// system made for it and closes as it ends: what it said stays on screen until
// a key is pressed, for the player to read or copy. From a command prompt,
// which shares its console, or with its output going elsewhere, it ends at once.
void KeepOnScreenIfAlone() {
  DWORD processes[2], mode = 0, n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(out, &mode) ||
      !GetConsoleMode(in, &mode)) {
    return;
  }
  Say(L"press a key to close this window");
  FlushConsoleInputBuffer(in);
  INPUT_RECORD record;
  while (ReadConsoleInputW(in, &record, 1, &n) && n == 1 &&
         !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
  }
}

int Run() {
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return Usage();
  bool wait = false;
  const wchar_t* given = nullptr;
  for (int i = 1; i < count; ++i) {
    if (std::wcscmp(args[i], L"--wait") == 0) {
      wait = true;
    } else if (args[i][0] == L'-' || args[i][0] == 0 || std::wcscmp(args[i], L"/?") == 0 ||
               given != nullptr) {
      LocalFree(args);
      return Usage();
    } else {
      given = args[i];
    }
  }

  static wchar_t launcher[kLongText];  // the launcher's full path
  if (given != nullptr) {
    const DWORD n = GetFullPathNameW(given, kLongText - 8, launcher, nullptr);
    LocalFree(args);
    if (n == 0 || n >= kLongText - 8) return Usage();
    const DWORD attributes = GetFileAttributesW(launcher);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!EndsWith(launcher, L"\\")) std::wcscat(launcher, L"\\");
      std::wcscat(launcher, kDefaultLauncher);
    }
  } else {
    LocalFree(args);
    const DWORD n = GetModuleFileNameW(nullptr, launcher, kLongText - 8);
    wchar_t* slash = std::wcsrchr(launcher, L'\\');
    if (n == 0 || slash == nullptr) return Usage();
    std::wcscpy(slash + 1, kDefaultLauncher);
  }
  Say(L"Q8Doctor " Q8_VERSION_STRING L": why the launcher does or does not see the game");
  Say(L"launcher: %ls", launcher);
  const DWORD attributes = GetFileAttributesW(launcher);
  Say(L"launcher file: %ls", attributes == INVALID_FILE_ATTRIBUTES
                                 ? L"not found (the names below hold all the same)"
                                 : L"found");
  Say(L"ANSI code page: %u", GetACP());
  static char ansi[4 * kLongText];
  BOOL lossy = FALSE;
  const int bytes = ToAnsi(launcher, ansi, sizeof ansi, &lossy);
  if (bytes == 0) ansi[0] = 0;
  if (lossy) {
    Say(L"note: the ANSI code page has no character for some of the path's: the launcher reads "
        L"them as ?");
  }
  if (bytes > static_cast<int>(kPathCapacity)) {
    Say(L"note: the path is %d bytes in the ANSI code page: the launcher reads only the first %u",
        bytes - 1, static_cast<unsigned>(kPathCapacity - 1));
  }

  DoctorLauncher judged;
  ExamineLauncher({ToAnsi, FromAnsi, Upper}, launcher, ansi, &judged);
  const ProbedName& game = judged.game;
  const ProbedName& companion = judged.companion;
  SayName(L"game presence name", game);
  SayName(L"companion presence name", companion);

  wchar_t started[kNameBufferSize];
  if (RenamedLauncher(judged, started)) {
    Say(L"renamed launcher: it starts %ls, which announces itself as %ls, but it probes for "
        L"%ls: name the launcher %ls",
        kGameFile, started, game.exists ? game.wide : L"nothing", kDefaultLauncher);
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
    if (held) {
      Say(L"game's semaphore %ls: held, appeared after %lu.%03lu s", game.wide, after / 1000,
          after % 1000);
    } else {
      Say(L"game's semaphore %ls: not held after %lu s", game.wide, kStartupTimeoutMs / 1000);
    }
  } else if (game.exists) {
    Say(L"game's semaphore %ls: %ls", game.wide, state(game.ansi));
  }
  if (companion.exists)
    Say(L"companion's semaphore %ls: %ls", companion.wide, state(companion.ansi));

  ReportNearMisses(judged);
  Say(held ? L"result: the launcher sees the game" : L"result: the launcher does not see the game");
  return held ? 0 : 1;
}

}  // namespace

int main() {
  const int code = Run();
  KeepOnScreenIfAlone();
  return code;
}
