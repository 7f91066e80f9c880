// Q8Doctor.exe's judgement. It calls nothing of the system's (the doctor hands
// that in as functions), so it runs on any host with a code page of the caller's.
#pragma once

#include <cstddef>

#include "launcher/presence/presence.h"
#include "tools/presence_for_path.h"

constexpr int kLongText = 32768;  // text units: the longest path or object name and then some
constexpr wchar_t kDefaultLauncher[] = L"Q8.exe";

struct DoctorSystem {
  // To the ANSI code page: the bytes written, terminator included, or 0.
  int (*toAnsi)(const wchar_t* text, char* ansi, int size);
  // From it, giving the name an object listing shows: the units written, or 0.
  int (*fromAnsi)(const char* ansi, wchar_t* text, int size);
  // Upper-cases text into a buffer of size units, in every script.
  void (*upper)(const wchar_t* text, wchar_t* upper, int size);
};

// A presence name the launcher probes.
struct ProbedName {
  const wchar_t* whose;            // "game" or "companion"
  bool exists;                     // the launcher's path gives this name at all
  char ansi[kNameBufferSize];      // the bytes the probe opens
  wchar_t wide[kNameBufferSize];   // as a listing shows them; empty if they do not convert
  wchar_t upper[kNameBufferSize];  // wide, upper-cased
};

struct DoctorLauncher {
  DoctorSystem system;
  const wchar_t* path;       // its full path, which must outlive this
  std::size_t folderLength;  // of its folder, with the last backslash
  ProbedName game, companion;
};

// Describes the launcher at path, whose bytes in the ANSI code page are ansi.
void ExamineLauncher(const DoctorSystem& system, const wchar_t* path, const char* ansi,
                     DoctorLauncher* launcher);

// True when the launcher's probe misses the name its game announces, named after the
// launcher's default file name: started then holds that name (kNameBufferSize units).
bool RenamedLauncher(const DoctorLauncher& launcher, wchar_t* started);

// What is wrong with the object name of type type (global: in the global namespace), as
// clauses joined by "; " into why (size units). False, why empty, if unrelated or right.
bool JudgeObject(const DoctorLauncher& launcher, const wchar_t* name, const wchar_t* type,
                 bool global, wchar_t* why, std::size_t size);
