// A stand-in for a DLL planted in a game folder under the name of a DLL that
// programs load by name. Loaded, it appends the file name of the program that
// loaded it to planted.log beside itself, and then refuses to stay, so that
// the program goes on as if it had found no such DLL.
#include <windows.h>

#include <cwchar>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t log[MAX_PATH + 16] = {};
  GetModuleFileNameW(self, log, MAX_PATH);
  lstrcpyW(std::wcsrchr(log, L'\\') + 1, L"planted.log");
  wchar_t program[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const wchar_t* name = std::wcsrchr(program, L'\\') + 1;
  char line[4 * MAX_PATH];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, line, sizeof line, nullptr, nullptr);
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (bytes > 0 && file != INVALID_HANDLE_VALUE) {
    line[bytes - 1] = '\n';  // in place of the terminating zero
    DWORD written = 0;
    WriteFile(file, line, bytes, &written, nullptr);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return FALSE;
}
