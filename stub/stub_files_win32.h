// What Q8Stub.exe and Q8Doctor.exe do alike on Windows, so that the doctor
// finds what the stub finds: how two paths are compared, and how the
// settings file is read.
#pragma once

#include "stub/stub.h"

// Whether two full paths name the same file for Windows, which ignores case.
bool SameStubPath(const plat::WideChar* a, const plat::WideChar* b);

// Reads the settings file at path (in the long form where the system's path
// limit needs it) into bytes: its size, or -1 with the system's error left to
// tell why. One byte more than the reader takes tells it that the file is too
// large.
long ReadStubSettingsFile(const plat::WideChar* path,
                          unsigned char (&bytes)[kStubSettingsMaxBytes + 1]);
