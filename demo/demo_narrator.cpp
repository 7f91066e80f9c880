// Narrates one run of the launcher from the outside, which logs nothing
// itself: watches the named objects it and the game hold (and the demo game's
// start note) and prints each step with the time since the start and since
// the step before.
//
//   DemoNarrator.exe [--quit-after=S] <path to Q8.exe> [arguments for the launcher...]
//
// --quit-after=S runs Q8Quit.exe (from this program's folder) S seconds after
// the game announced itself.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <process.h>
#include <string>

#include "launcher/command_line.h"
#include "tools/presence_for_path.h"
#include "launcher/instance_guard/event_names.h"
#include "launcher/presence/presence.h"
#include "launcher/watch.h"
#include "demo/utf8.h"

namespace {

DWORD gStart;
DWORD gLast;

void Say(const char* format, ...) {
  const DWORD now = GetTickCount() - gStart;
  std::printf("[%4lu.%03lu s] (+%3lu.%03lu s) ", now / 1000, now % 1000, (now - gLast) / 1000,
              (now - gLast) % 1000);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
  gLast = now;
}

// Whether the object just opened exists; the narrator holds it no longer.
bool Exists(HANDLE object) {
  if (object != nullptr) CloseHandle(object);
  return object != nullptr;
}

std::wstring Folder(const std::wstring& path) {
  return path.substr(0, path.rfind(L'\\') + 1);
}

}  // namespace

int main() {
  // Wide throughout, so arguments in any script reach the launcher unchanged.
  const wchar_t* arguments = CommandTail(GetCommandLineW());
  long quitAfterS = -1;
  if (std::wcsncmp(arguments, L"--quit-after=", 13) == 0) {
    quitAfterS = std::wcstol(arguments + 13, nullptr, 10);
    arguments = CommandTail(arguments);
  }
  if (*arguments == L'\0') {
    std::fprintf(stderr, "usage: DemoNarrator.exe [--quit-after=S] <path to Q8.exe> [arguments]\n");
    return 2;
  }
  std::wstring path(arguments, CommandTail(arguments));
  path.erase(std::remove(path.begin(), path.end(), L'"'), path.end());
  path.erase(path.find_last_not_of(L' ') + 1);
  const std::wstring startNote = Folder(path) + L"demo-game.started";
  DeleteFileW(startNote.c_str());
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring quitTool = Folder(self) + L"Q8Quit.exe";
  // The name the launcher probes for, by its own naming code, from its full
  // path in the ANSI code page, as it reads its own.
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), full.size(), &full[0], nullptr));
  char gamePresence[kNameBufferSize];
  if (full.empty() || !BuildGamePresenceNameFor(Ansi(Utf8(full)).c_str(), gamePresence)) {
    std::fprintf(stderr, "the launcher at %s probes for no game name\n", Utf8(path).c_str());
    return 2;
  }

  gStart = GetTickCount();
  std::wstring commandLine = arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION launcher = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &launcher)) {
    std::fprintf(stderr, "could not start %s (error %lu)\n", Utf8(arguments).c_str(),
                 GetLastError());
    return 2;
  }
  // Which build runs: the 32-bit one ships, the x86-64 one stands in for it
  // where Wine runs only 64-bit programs.
  DWORD binaryType = 0;
  const char* build = !GetBinaryTypeW(path.c_str(), &binaryType) ? "build unknown"
                      : binaryType == SCS_64BIT_BINARY           ? "x86-64 build"
                      : binaryType == SCS_32BIT_BINARY           ? "32-bit build"
                                                                 : "build unknown";
  Say("launcher started (%s): %s", build, Utf8(arguments).c_str());

  // Until the launcher has ended and the game, if it came, is gone.
  bool held = false, started = false, game = false, watching = false, ended = false;
  DWORD announcedAt = 0;
  while (!ended || game) {
    // Waiting on the launcher times its end to the tick.
    const bool running = !ended && WaitForSingleObject(launcher.hProcess, 10) == WAIT_TIMEOUT;
    if (ended) Sleep(10);
    if (held != (running && Exists(OpenEventA(SYNCHRONIZE, FALSE, kInstanceEventName)))) {
      held = !held;
      Say(held ? "launcher holds its instance and quit events: it is the one that runs"
               : "launcher released its events");
    }
    if (FILE* note = started ? nullptr : _wfopen(startNote.c_str(), L"rb")) {
      char tail[512 + 1];
      tail[std::fread(tail, 1, sizeof tail - 1, note)] = '\0';
      std::fclose(note);
      started = true;
      Say("game started with the tail \"%s\"", tail);
    }
    const bool nowGame = Exists(OpenSemaphoreA(SYNCHRONIZE, FALSE, gamePresence));
    if (nowGame && !game) {
      Say("game announced itself: %s", gamePresence);
      announcedAt = GetTickCount();
    }
    if (game && !nowGame) {
      Say(running ? "game closed; grace period: the launcher waits up to %lu s for it to return"
                  : "game closed",
          kGracePeriodMs / 1000);
    }
    game = nowGame;
    if (game && running && !watching && GetTickCount() - announcedAt >= 300) {
      watching = true;
      Say("launcher is watching: it stays while the game runs");
    }
    if (game && quitAfterS >= 0 && GetTickCount() - announcedAt >= quitAfterS * 1000ul) {
      quitAfterS = -1;
      Say("running Q8Quit.exe");
      Say("Q8Quit.exe set the quit event and ended with code %ld",
          static_cast<long>(_wspawnl(_P_WAIT, quitTool.c_str(), L"Q8Quit.exe", nullptr)));
    }
    if (!running && !ended) {
      ended = true;
      DWORD code = 0;
      GetExitCodeProcess(launcher.hProcess, &code);
      Say("launcher ended with exit code %ld (0x%08lx)", static_cast<long>(code), code);
    }
  }
  return 0;
}
