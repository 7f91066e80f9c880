// Q8Doctor.exe's judgement: the presence names a launcher probes, and what is
// wrong with a named object that looks meant for it but that its probe cannot
// see. It calls nothing of the system's: the doctor hands in what needs the
// system as functions, so the same judgement runs on any host with a code
// page of the caller's.
#pragma once

#include <cstddef>

#include "launcher/presence/presence.h"

constexpr int kLongText = 32768;  // text units: the longest path or object name and then some
constexpr wchar_t kDefaultLauncher[] = L"Q8.exe";

struct DoctorSystem {
  // To the ANSI code page, as the system hands a program its own path: the
  // bytes written, terminator included, or 0.
  int (*toAnsi)(const wchar_t* text, char* ansi, int size);
  // From it, as the system converts a name a probe opens, which gives the
  // name an object listing shows: the units written, or 0.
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

// The launcher starts the game by a fixed file name, and the game announces
// itself by that name, which matches the probe only while the launcher is
// called Q8.exe. True when it is renamed so: started then holds the name the
// game it starts announces, as a listing shows it (kNameBufferSize units).
bool RenamedLauncher(const DoctorLauncher& launcher, wchar_t* started);

// What is wrong with the object name of type type (global: it is in the global
// namespace) that looks meant for the launcher but that its probe does not
// see: clauses joined by "; " into why (size units). False, why empty, for an
// unrelated object or one that is exactly right.
bool JudgeObject(const DoctorLauncher& launcher, const wchar_t* name, const wchar_t* type,
                 bool global, wchar_t* why, std::size_t size);
