// UTF-8 <-> UTF-16 for the demo and the end-to-end tests, which keep text in
// UTF-8 and talk to Windows with its wide calls.
#pragma once

#include <windows.h>

#include <string>

inline std::string Narrow(const std::wstring& wide, UINT codePage) {
  std::string text(3 * wide.size(), '\0');  // 3 bytes a unit at most
  text.resize(WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0],
                                  static_cast<int>(text.size()), nullptr, nullptr));
  return text;
}

inline std::string Utf8(const std::wstring& wide) {
  return Narrow(wide, CP_UTF8);
}

inline std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');  // a unit a byte at most
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                  static_cast<int>(wide.size())));
  return wide;
}

// What the system's ANSI code page makes of a UTF-8 text, as the ANSI calls
// see it.
inline std::string Ansi(const std::string& utf8) {
  return Narrow(Wide(utf8), CP_ACP);
}
