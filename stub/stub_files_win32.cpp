/*
 * Gives the stub and the doctor one way to compare paths and read the settings file on Windows, so
 * both reach the same file and the same bytes.
 */
#include "stub/stub_files_win32.h"

#include <windows.h>

namespace {

const wchar_t* W(const plat::WideChar* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// Static, not on the stack: the stub's start-up code sets up no stack probes.
plat::WideChar usable[kStubPathSize + 8];

}  // namespace

// Ordinal comparison with case ignored; the -1 lengths read both texts to their terminators.
bool SameStubPath(const plat::WideChar* a, const plat::WideChar* b) {
  return CompareStringOrdinal(W(a), -1, W(b), -1, TRUE) == CSTR_EQUAL;
}

long ReadStubSettingsFile(const plat::WideChar* path,
                          unsigned char (&bytes)[kStubSettingsMaxBytes + 1]) {
  if (!StubUsablePath(path, usable, kStubPathSize + 8)) {
    // Set so the caller's system-error text tells why.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  HANDLE file =
      CreateFileW(W(usable), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD size = 0, n = 0;
  BOOL read = TRUE;
  // Reads until the buffer, one byte over the parser's limit, is full, the file ends (n == 0) or a
  // read fails.
  while (size < sizeof bytes &&
         (read = ReadFile(file, bytes + size, sizeof bytes - size, &n, nullptr)) && n > 0)
    size += n;
  // CloseHandle may change the last error, so the read's error is kept and restored.
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return read ? static_cast<long>(size) : -1;
}
