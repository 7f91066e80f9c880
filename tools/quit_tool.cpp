// Q8Quit.exe: ends a running launcher by setting its quit event. It opens the
// event by its name and never creates it, and shows nothing.
//   Q8Quit.exe                   sets the event
//   Q8Quit.exe --wait [SECONDS]  sets it, then waits until no launcher runs
//                                any more, up to SECONDS (default 60)
// A launcher acts on the event at once only while it watches the game: it
// defers it while it waits for the game to announce itself and through the
// grace period after the game has gone. An installer that replaces Q8.exe
// asks to wait, or it meets a file still in use.
// Any other argument (--Wait, /wait, --wait5, --wait 10 20) changes nothing
// and fails, so that a typo in an installer fails where it is made. Its exit
// codes: tools/exit_codes.h.
#include <windows.h>

#include <cwchar>
#include <initializer_list>

#include "launcher/command_line.h"
#include "launcher/instance_guard/event_names.h"
#include "tools/exit_codes.h"

namespace {

constexpr wchar_t kWaitOption[] = L"--wait";

const wchar_t* SkipBlanks(const wchar_t* p) {
  while (*p >= 1 && *p <= L' ') ++p;
  return p;
}

// Reads "--wait [SECONDS]" from the tail into seconds. Answers false for any
// tail but nothing, the option alone, or the option and SECONDS.
bool ReadWaitOption(const wchar_t* tail, bool* wait, DWORD* seconds) {
  const size_t n = sizeof kWaitOption / sizeof kWaitOption[0] - 1;
  if (*SkipBlanks(tail) == 0) return true;
  if (std::wcsncmp(tail, kWaitOption, n) != 0 || tail[n] > L' ') return false;
  *wait = true;
  const wchar_t* p = SkipBlanks(tail + n);
  if (*p == 0) return true;
  wchar_t* end = nullptr;
  *seconds = std::wcstoul(p, &end, 10);  // past the limit when it is too large for a DWORD
  return *p >= L'0' && *p <= L'9' && *seconds <= kQuitMaxWaitSeconds && *SkipBlanks(end) == 0;
}

// 1 while a launcher runs (its instance or its quit event exists: it lets go
// of the quit event last, as it ends), 0 once none does, -1 when that cannot
// be told. Each handle is closed at once: one kept open would keep the name,
// and a launcher that has ended would seem to run on.
int LauncherRuns() {
  for (const char* name : {kInstanceEventName, kQuitEventName}) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event != nullptr) {
      CloseHandle(event);
      return 1;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return -1;
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool wait = false;
  DWORD seconds = kQuitDefaultWaitSeconds;
  if (!ReadWaitOption(CommandTail(GetCommandLineW()), &wait, &seconds)) return kQuitFailed;
  HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, kQuitEventName);
  if (quit == nullptr)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? kQuitNoLauncher : kQuitFailed;
  const bool set = SetEvent(quit) != FALSE;
  CloseHandle(quit);
  if (!set) return kQuitFailed;
  if (!wait) return kQuitTold;
  const DWORD start = GetTickCount();
  int runs;
  while ((runs = LauncherRuns()) == 1) {
    // Unsigned difference: a wrap of the tick counter changes nothing.
    if (GetTickCount() - start >= seconds * 1000) return kQuitStillRunning;
    Sleep(kQuitToolPollMs);
  }
  if (runs == -1) return kQuitFailed;
  // Its process ends a moment after it has let go of its events: one more
  // poll, so that an installer that goes on finds its file free.
  Sleep(kQuitToolPollMs);
  return kQuitTold;
}
