// A stand-in for the game in end-to-end tests, copied beside the launcher as
// Q8Main.EXE. Its command line is the launcher's tail, so it is steered by a
// file beside it, testgame.cfg, holding three numbers:
//   announce_ms  when to create its presence semaphore (-1: never)
//   hold_ms      how long to hold it (-1: until the end)
//   life_ms      how long to run in all (it ends early when the test sets the
//                stop event, tests/e2e/test_game_events.h)
// Each start appends "tail=<its command tail>", "folder=<its working folder>"
// and "show=<the show state it was given, -1 for none>" (UTF-8) to starts.log
// beside it, and "released=<GetTickCount()>" just before it lets go of its
// presence, and while it runs it holds its alive event. Its folder may have
// any name: it finds its files by its UTF-16 path.
// Started with the tail "--end", it ends at once, having done nothing: what
// any program's start and end cost, for the tests to measure against. With
// "--load NAME", it loads the DLL NAME by name, as a program that leaves the
// DLL search order as it is, and ends. With "--modules PID NAME", it ends with
// the number of modules named NAME that the process PID has loaded: only a
// program of that process's machine sees them all under Wine. "--exit N" ends
// with N; "--bootstrap TAIL" starts a copy of itself with TAIL and ends.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

#include "launcher/command_line.h"
#include "q8_presence.h"
#include "tests/e2e/test_game_events.h"
#include "demo/utf8.h"

namespace {

// In the long form ("\\?\"): a game at the end of a folder of the longest
// length the launcher takes has a file name's room left, not a longer one's.
FILE* OpenBesideMe(const wchar_t* file, const wchar_t* mode) {
  wchar_t path[2 * MAX_PATH] = L"\\\\?\\";
  const DWORD n = GetModuleFileNameW(nullptr, path + 4, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wcsrchr(path, L'\\')[1] = L'\0';
  std::wcscat(path, file);
  return _wfopen(path, mode);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const wchar_t* tail = CommandTail(GetCommandLineW());
  if (std::wcscmp(tail, L"--end") == 0) return 0;
  if (std::wcsncmp(tail, L"--load ", 7) == 0) {
    LoadLibraryW(tail + 7);
    return 0;
  }
  if (std::wcsncmp(tail, L"--modules ", 10) == 0) {
    wchar_t* name = nullptr;
    const DWORD id = std::wcstoul(tail + 10, &name, 10);
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id);
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    int loaded = 0;
    for (BOOL more = Module32FirstW(modules, &entry); more; more = Module32NextW(modules, &entry)) {
      loaded += _wcsicmp(entry.szModule, name + 1) == 0 ? 1 : 0;
    }
    if (modules != INVALID_HANDLE_VALUE) CloseHandle(modules);
    return loaded;
  }
  if (std::wcsncmp(tail, L"--exit ", 7) == 0)
    return static_cast<int>(std::wcstol(tail + 7, nullptr, 10));
  if (std::wcsncmp(tail, L"--bootstrap", 11) == 0) {
    static wchar_t line[32768] = L"\"";
    GetModuleFileNameW(nullptr, line + 1, MAX_PATH);
    std::wcscat(std::wcscat(line, L"\" "), CommandTail(tail));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    return CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &child)
               ? 0
               : 1;
  }
  CreateEventA(nullptr, TRUE, FALSE, kTestGameAliveEvent);  // held until it ends
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kTestGameStopEvent);

  long announceMs = 0, holdMs = -1, lifeMs = 60000;  // unless told otherwise
  if (FILE* cfg = OpenBesideMe(L"testgame.cfg", L"r")) {
    std::fscanf(cfg, "%ld %ld %ld", &announceMs, &holdMs, &lifeMs);  // the harness writes all three
    std::fclose(cfg);
  }

  if (FILE* log = OpenBesideMe(L"starts.log", L"ab")) {
    wchar_t folder[MAX_PATH + 1] = L"";
    GetCurrentDirectoryW(MAX_PATH + 1, folder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    std::fprintf(log, "tail=%s\nfolder=%s\nshow=%d\n", Utf8(tail).c_str(), Utf8(folder).c_str(),
                 startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : -1);
    std::fclose(log);
  }

  const DWORD start = GetTickCount();
  auto left = [&]() -> DWORD {  // what remains of its life
    const long used = static_cast<long>(GetTickCount() - start);
    return lifeMs < 0 ? INFINITE : static_cast<DWORD>(lifeMs > used ? lifeMs - used : 0);
  };

  if (announceMs >= 0 &&
      WaitForSingleObject(stop, static_cast<DWORD>(announceMs)) == WAIT_TIMEOUT) {
    HANDLE presence = Q8PresenceBegin();
    WaitForSingleObject(stop, holdMs < 0 ? left() : static_cast<DWORD>(holdMs));
    // Before the presence goes, so never after a launcher can see it gone.
    if (FILE* log = OpenBesideMe(L"starts.log", L"ab")) {
      std::fprintf(log, "released=%lu\n", GetTickCount());
      std::fclose(log);
    }
    Q8PresenceEnd(presence);
  }
  WaitForSingleObject(stop, left());
  return 0;
}
