// A fake platform for host tests: a simulated millisecond clock, a table of
// named kernel objects with reference counts, launches that can be made to
// fail, recorded message boxes and a count of the handles the launcher holds
// open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/platform/platform.h"

namespace fake {

// kDeniedSemaphore: a semaphore whose descriptor grants the launcher nothing,
// as one made by a program with more rights.
enum class Type { kEvent, kSemaphore, kMutex, kDeniedSemaphore };

// The calls counted, and each one that Record::failing can fail; kModulePath stands
// for the ANSI and the UTF-16 call alike.
enum class Op {
  kCreateEvent,
  kLastError,
  kWait,
  kOpenSemaphore,
  kModulePath,
  kTick,
  kSleep,
  kLaunch,
  kCount
};

struct Launch {
  std::uint32_t cbSize;
  unsigned long mask;
  bool hasOtherFields;  // an owner window, a directory or anything after nShow
  std::u16string verb, file, parameters;
  int show;
};

struct Message {
  std::u16string text, caption;
  unsigned type;
};

// Clears everything: no objects, no handles, no semaphores recorded by the
// fake <windows.h>, the clock at 0 ms elapsed with the tick counter starting
// at startTick.
void Reset(plat::Tick startTick = 1000);

// Runs action when the simulated clock reaches atMs (elapsed since Reset).
void At(std::uint64_t atMs, std::function<void()> action);

// Named objects held by other programs (not counted as the launcher's handles);
// an object exists while it has references.
void Hold(const std::string& name, Type type);
void Drop(const std::string& name);
void Signal(const std::string& name);
int References(const std::string& name);

// The launcher's path: the ANSI call reports path, the UTF-16 call its bytes
// widened one to one, unless a UTF-16 path of its own is set after it. A path
// that does not fit is cut one character short of the capacity and
// terminated, or (unterminated, as older systems do) to the full capacity
// without a terminator.
void SetModulePath(const std::string& path, bool unterminated = false);
void SetWideModulePath(const std::u16string& path, bool unterminated = false);
// Makes the module-path call fail (answer 0) after writing part of a path,
// unterminated, into the buffer.
void FailModulePath();

// What happened, and settings a test changes as it likes; Reset clears it.
struct Record {
  std::uint64_t elapsed = 0;  // simulated time since Reset, in ms (never wraps)
  std::vector<Launch> launches;
  std::vector<Message> messages;
  int badCloses = 0;  // closes of handles the launcher did not hold
  // Every semaphore name the launcher tried to open, in order, and when.
  std::vector<std::string> probed;
  std::vector<std::uint64_t> probeTimes;
  std::uint64_t probeMs = 0;                 // each probe takes this long: a slow system
  std::optional<unsigned long> launchError;  // every launch fails with this last error
  std::string runLabel = "unnamed";          // names the run if it never ends
  // The call (counted from 1) of an operation made to fail the way the real
  // call can: event creation and semaphore opening answer none, the wait
  // answers kWaitFailed, the module path 0 characters, the launch false with
  // a last error; the last error is wrong, the tick jumps hours ahead, the
  // sleep wakes at once.
  std::pair<Op, int> failing{Op::kCount, 0};
};
Record& Log();

int OpenHandles();
int Calls(Op op);
const std::vector<std::string>& ProbedNames();

}  // namespace fake
