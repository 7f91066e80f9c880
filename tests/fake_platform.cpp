#include "tests/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <map>

#include "tests/fake_windows/windows.h"

namespace fake {
namespace {

struct Object {
  Type type;
  int references;
  bool signalled;
};

// Windows' own numbers, written out rather than taken from the launcher's
// platform header, so that a wrong value there fails the tests.
constexpr unsigned long kWinErrorAlreadyExists = 183;
constexpr unsigned long kWinWaitObject0 = 0;
constexpr unsigned long kWinWaitTimeout = 0x102;
constexpr unsigned long kWinWaitFailed = 0xFFFFFFFF;

// No scenario runs for six simulated hours: one that does has lost its way,
// and stopping the test beats hanging it.
constexpr std::uint64_t kRunawayMs = 6ull * 3600 * 1000;

struct State : Record {
  plat::Tick startTick = 0;
  // Actions by the time they are due; those due at once in the order given.
  std::multimap<std::uint64_t, std::function<void()>> scheduled;
  std::map<std::string, Object> objects;
  std::map<std::uintptr_t, std::string> handles;
  std::uintptr_t nextHandle = 0x100;
  unsigned long lastError = 0;
  std::string modulePath;
  std::u16string wideModulePath;
  bool modulePathFails = false;
  bool unterminatedTruncation = false;
  std::uint64_t tickJump = 0;
  std::uint64_t probesWithoutTimePassing = 0;
  int calls[static_cast<int>(Op::kCount)] = {};
};

State& S() {
  static State state;
  return state;
}

Object* Find(const std::string& name) {
  auto it = S().objects.find(name);
  return it == S().objects.end() ? nullptr : &it->second;
}

// Counts a call; answers true when it is the one chosen to fail.
bool Count(Op op) {
  const int call = ++S().calls[static_cast<int>(op)];
  return S().failing == std::make_pair(op, call);
}

// Advances the clock by ms, running every action as its time comes, and
// stops early (answering true) as soon as stop() holds after the actions due
// at some instant have run.
bool Advance(std::uint64_t ms, const std::function<bool()>& stop) {
  const std::uint64_t end = S().elapsed + ms;
  if (end > kRunawayMs) {
    std::fprintf(stderr, "fake platform: the run (%s) has not ended after six simulated hours\n",
                 S().runLabel.c_str());
    std::abort();
  }
  for (auto& due = S().scheduled;;) {
    while (!due.empty() && due.begin()->first <= S().elapsed) {
      std::function<void()> action = std::move(due.begin()->second);
      due.erase(due.begin());
      action();
    }
    if (stop && stop()) return true;
    if (S().elapsed >= end) return false;
    const std::uint64_t next = due.empty() ? UINT64_MAX : due.begin()->first;
    S().elapsed = std::min(end, std::max(S().elapsed + 1, next));
  }
}

// A call that opens nothing, leaving error as the last error.
plat::Handle NoHandle(unsigned long error) {
  S().lastError = error;
  return nullptr;
}

plat::Handle NewHandle(const std::string& name) {
  const std::uintptr_t id = S().nextHandle;
  S().nextHandle += 4;
  S().handles[id] = name;
  ++S().objects[name].references;
  return reinterpret_cast<plat::Handle>(id);
}

}  // namespace

void Reset(plat::Tick startTick) {
  S() = State();
  S().startTick = startTick;
  fake_windows::created.clear();
}

Record& Log() {
  return S();
}

void At(std::uint64_t atMs, std::function<void()> action) {
  S().scheduled.emplace(atMs, std::move(action));
}

void Hold(const std::string& name, Type type) {
  ++S().objects.try_emplace(name, Object{type, 0, false}).first->second.references;
}

void Drop(const std::string& name) {
  Object* object = Find(name);
  if (object != nullptr && --object->references <= 0) S().objects.erase(name);
}

void Signal(const std::string& name) {
  if (Object* object = Find(name)) object->signalled = true;
}

int References(const std::string& name) {
  const Object* object = Find(name);
  return object == nullptr ? 0 : object->references;
}

void SetModulePath(const std::string& path, bool unterminated) {
  S().modulePath = path;
  S().wideModulePath.assign(path.begin(), path.end());
  for (char16_t& c : S().wideModulePath) c &= 0xFF;  // a byte, not a negative char
  S().unterminatedTruncation = unterminated;
}
void SetWideModulePath(const std::u16string& path, bool unterminated) {
  S().wideModulePath = path;
  S().unterminatedTruncation = unterminated;
}
void FailModulePath() {
  S().modulePathFails = true;
}

int OpenHandles() {
  return static_cast<int>(S().handles.size());
}
int Calls(Op op) {
  return S().calls[static_cast<int>(op)];
}

const std::vector<std::string>& ProbedNames() {
  return S().probed;
}

}  // namespace fake

// The platform operations, as the launcher sees them.
namespace plat {

using fake::Op;
using fake::S;

Handle CreateNamedEvent(const char* name) {
  if (fake::Count(Op::kCreateEvent)) return fake::NoHandle(1450);  // ERROR_NO_SYSTEM_RESOURCES
  const fake::Object* existing = fake::Find(name);
  // ERROR_INVALID_HANDLE: the name belongs to another type.
  if (existing != nullptr && existing->type != fake::Type::kEvent) return fake::NoHandle(6);
  S().lastError = existing != nullptr ? fake::kWinErrorAlreadyExists : 0;
  if (existing == nullptr) S().objects[name] = fake::Object{fake::Type::kEvent, 0, false};
  return fake::NewHandle(name);
}

unsigned long LastError() {
  // A wrong answer is this call's only failure: a value left by something else.
  if (fake::Count(Op::kLastError))
    return S().lastError == fake::kWinErrorAlreadyExists ? 0 : fake::kWinErrorAlreadyExists;
  return S().lastError;
}

unsigned long WaitOne(Handle handle, unsigned long milliseconds) {
  const bool fails = fake::Count(Op::kWait);
  auto h = S().handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (fails || h == S().handles.end()) {
    S().lastError = 6;
    return fake::kWinWaitFailed;
  }
  const std::string name = h->second;
  S().probesWithoutTimePassing = 0;
  const bool signalled = fake::Advance(milliseconds, [&name] {
    const fake::Object* object = fake::Find(name);
    return object != nullptr && object->signalled;
  });
  return signalled ? fake::kWinWaitObject0 : fake::kWinWaitTimeout;
}

Handle OpenNamedSemaphore(const char* name) {
  const bool fails = fake::Count(Op::kOpenSemaphore);
  // Opening an object takes a little time: a loop that probes without ever
  // waiting still sees the clock move, 1 ms every thousand probes.
  if (++S().probesWithoutTimePassing >= 1000) {
    S().probesWithoutTimePassing = 0;
    fake::Advance(1, {});
  }
  if (S().probeMs > 0) fake::Advance(S().probeMs, {});
  S().probed.push_back(name);
  S().probeTimes.push_back(S().elapsed);
  const fake::Object* object = fake::Find(name);
  if (object == nullptr) return fake::NoHandle(2);  // ERROR_FILE_NOT_FOUND
  if (!fails && object->type == fake::Type::kDeniedSemaphore)
    return fake::NoHandle(5);  // ERROR_ACCESS_DENIED
  if (fails || object->type != fake::Type::kSemaphore) return fake::NoHandle(6);
  return fake::NewHandle(name);
}

void CloseHandle(Handle handle) {
  auto h = S().handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (h == S().handles.end()) {
    ++S().badCloses;
    return;
  }
  fake::Drop(h->second);
  S().handles.erase(h);
}

// Both module-path calls, which cut a path that does not fit as SetModulePath
// describes, like the real ones, and then answer the capacity.
template <typename Char>
static unsigned long ReportPath(const std::basic_string<Char>& path, Char* buffer,
                                unsigned long capacity) {
  const bool fails = fake::Count(Op::kModulePath);
  if (fails || S().modulePathFails) {
    // A failed call can leave part of a path behind, unterminated, with a
    // folder and an extension in it: the answer says it failed, not the buffer.
    constexpr char kPartialPath[] = "C:\\Games\\Q8\\Q8.e";
    const unsigned long written = std::min<unsigned long>(capacity, sizeof kPartialPath - 1);
    std::copy(kPartialPath, kPartialPath + written, buffer);
    S().lastError = 122;
    return 0;
  }
  if (capacity == 0) return 0;
  const unsigned long length = static_cast<unsigned long>(path.size());
  const bool cut = length >= capacity;
  const unsigned long kept = !cut ? length : S().unterminatedTruncation ? capacity : capacity - 1;
  std::copy(path.data(), path.data() + kept, buffer);
  if (kept < capacity) buffer[kept] = Char(0);
  if (cut) S().lastError = 122;  // ERROR_INSUFFICIENT_BUFFER
  return cut ? capacity : length;
}

unsigned long OwnModulePath(char* buffer, unsigned long capacity) {
  return ReportPath(S().modulePath, buffer, capacity);
}

unsigned long OwnModulePathWide(WideChar* buffer, unsigned long capacity) {
  return ReportPath(S().wideModulePath, buffer, capacity);
}

Tick TickCount() {
  // The tick has no failure, but it can jump: after a hibernation it is hours
  // further on, from that read onwards.
  if (fake::Count(Op::kTick)) S().tickJump += 3ull * 3600 * 1000;
  return static_cast<Tick>(S().startTick + S().elapsed + S().tickJump);
}

void SleepMs(unsigned long milliseconds) {
  // A sleep has no failure either; the nearest is waking at once.
  if (fake::Count(Op::kSleep)) return;
  S().probesWithoutTimePassing = 0;
  fake::Advance(milliseconds, {});
}

bool ShellExecuteFile(ShellExecuteInfo* info) {
  const bool fails = fake::Count(Op::kLaunch);
  const auto text = [](const WideChar* s) { return std::u16string(s ? s : u"(null)"); };
  S().launches.push_back(
      {info->cbSize, info->fMask,
       info->hwnd || info->lpDirectory || info->hInstApp || info->lpIDList || info->lpClass ||
           info->hkeyClass || info->dwHotKey || info->hIconOrMonitor || info->hProcess,
       text(info->lpVerb), text(info->lpFile), text(info->lpParameters), info->nShow});
  if (fails || S().launchError) {
    S().lastError = fails ? 1155 : *S().launchError;  // ERROR_NO_ASSOCIATION
    return false;
  }
  return true;
}

void ShowMessage(const WideChar* text, const WideChar* caption, unsigned type) {
  S().messages.push_back({text, caption, type});
}

}  // namespace plat
