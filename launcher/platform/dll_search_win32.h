// What Q8.exe's and the stub's start-up code do first. Players often install
// games in folders they can write to. From here on, DLLs loaded by name (by
// the shell during a launch, say) come from the system directory only, never
// from the program's folder or the current directory. Looked up at run time:
// systems without the call keep their default search order.
#pragma once

#include <windows.h>

inline void LoadDllsFromSystemDirectoryOnly() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (set != nullptr) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}
