// A small demo game for trying the launcher: copied beside it as Q8Main.EXE,
// it opens a window, announces itself by holding its presence semaphore while
// the window is open, and closes itself after a few seconds. On start it
// writes its command tail (read from its UTF-16 command line, written in
// UTF-8) to demo-game.started beside it, for the narrator.
// Options (the launcher passes its own command tail on):
//   --seconds=N    close after N seconds (default 5)
//   --stay         stay open until the window is closed
//   --until-quit   stay open until the launcher's quit event is set (Q8Quit.exe)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "launcher/instance_guard/event_names.h"
#include "launcher/command_line.h"
#include "q8_presence.h"
#include "demo/utf8.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const wchar_t* tail = CommandTail(GetCommandLineW());
  wchar_t note[MAX_PATH + 32] = {};
  GetModuleFileNameW(nullptr, note, MAX_PATH);
  if (wchar_t* slash = std::wcsrchr(note, L'\\')) std::wcscpy(slash + 1, L"demo-game.started");
  if (FILE* file = _wfopen(note, L"wb")) {
    std::fputs(Utf8(tail).c_str(), file);
    std::fclose(file);
  }
  const bool stay = std::wcsstr(tail, L"--stay") != nullptr;
  const bool untilQuit = std::wcsstr(tail, L"--until-quit") != nullptr;
  long seconds = 5;
  if (const wchar_t* s = std::wcsstr(tail, L"--seconds="))
    seconds = std::wcstol(s + 10, nullptr, 10);
  if (seconds <= 0) seconds = 5;
  // Opened, never created: it is the launcher's.
  HANDLE quit = untilQuit ? OpenEventA(SYNCHRONIZE, FALSE, kQuitEventName) : nullptr;

  // Windows' own window procedure closes the window; the loop below ends with it.
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
  windowClass.lpszClassName = L"Q8DemoGame";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"Q8DemoGame", L"Q8 demo game", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 560, 220, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  // Announce only once the window is up: the launcher then knows the game runs.
  char name[Q8_PRESENCE_NAME_SIZE];
  HANDLE presence = Q8PresenceBeginNamed(name, sizeof name);
  wchar_t text[768] = {};
  _snwprintf(text, sizeof text / sizeof text[0] - 1,
             L"Q8 demo game\n\nHolding the presence semaphore %hs while this window is open.\n"
             L"Command tail: \"%ls\"\n%ls",
             name, tail,
             untilQuit ? L"Closes when the launcher's quit event is set (Q8Quit.exe)."
             : stay    ? L"Close this window to end the game."
                       : L"Closing by itself shortly.");
  CreateWindowW(L"STATIC", text, WS_CHILD | WS_VISIBLE, 12, 12, 520, 150, window, nullptr, instance,
                nullptr);
  if (!stay && !untilQuit) SetTimer(nullptr, 0, static_cast<UINT>(seconds * 1000), nullptr);

  while (IsWindow(window)) {
    const DWORD woke =
        MsgWaitForMultipleObjects(quit != nullptr ? 1 : 0, &quit, FALSE, INFINITE, QS_ALLINPUT);
    if (quit != nullptr && woke == WAIT_OBJECT_0) DestroyWindow(window);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_TIMER && message.hwnd == nullptr) DestroyWindow(window);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  Q8PresenceEnd(presence);
  return 0;
}
