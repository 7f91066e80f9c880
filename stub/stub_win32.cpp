// Q8Stub.exe, which a studio installs as Q8Main.EXE beside Q8.exe for a game
// that does not announce itself: it announces the game from its first
// moment, starts the game its settings file names, and holds the game's
// presence until the game (by default with every process the game started)
// has ended. Like Q8.exe it brings its own start-up code and none of the C
// runtime's, and has no window of its own: only a message box on a mistake.
#include <windows.h>

#include "launcher/command_line.h"
#include "launcher/format.h"
#include "launcher/launch.h"
#include "launcher/platform/dll_search_win32.h"
#include "q8_presence.h"
#include "stub/stub.h"
#include "stub/stub_files_win32.h"

namespace {

using plat::WideChar;

const wchar_t* W(const WideChar* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// How often the job's process count is read besides its port's message,
// which the system does not promise to deliver.
constexpr DWORD kJobCheckMs = 1000;

// Large buffers are static: the start-up code sets up no stack probes of the
// runtime's, and the program runs once.
WideChar ownPath[kStubPathSize];
WideChar settingsPath[kStubPathSize + 8];
unsigned char settingsBytes[kStubSettingsMaxBytes + 1];
StubSettings settings;
StubTarget target;
WideChar commandLine[kStubPathSize];
WideChar message[2 * kStubPathSize + 512];

// "error 2: " and the system's own words for code, in the player's language.
void DescribeSystemError(DWORD code, WideChar* text, int size) {
  wchar_t* out = const_cast<wchar_t*>(W(text));
  int n = wsprintfW(out, L"error %lu: ", code);
  n += static_cast<int>(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, out + n, size - n, nullptr));
  while (n > 0 &&
         (out[n - 1] == L' ' || out[n - 1] == L':' || out[n - 1] == L'\r' || out[n - 1] == L'\n'))
    --n;
  out[n] = 0;
}

int Fail(int code, const char* format, const WideChar* what, const WideChar* why) {
  FormatText(message, sizeof message / sizeof message[0], format, what, why);
  MessageBoxW(nullptr, W(message), W(kMessageCaption), MB_ICONERROR | MB_OK);
  return code;
}

int FailWithSystemError(int code, const char* format, const WideChar* what) {
  WideChar why[512];
  DescribeSystemError(GetLastError(), why, 512);
  return Fail(code, format, what, why);
}

// Waits until no process of the job is left: false when that cannot be
// told, so that the caller waits for the game's own process instead.
bool WaitUntilJobEmpty(HANDLE job, HANDLE port) {
  for (;;) {
    DWORD event = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    if (GetQueuedCompletionStatus(port, &event, &key, &overlapped, kJobCheckMs)) {
      if (key == reinterpret_cast<ULONG_PTR>(job) && event == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
        return true;
    } else if (GetLastError() != WAIT_TIMEOUT) {
      Sleep(kJobCheckMs);
    }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
      return false;
    if (info.ActiveProcesses == 0) return true;
  }
}

// A job for the game's whole process tree, its port told when the last
// process has ended. A process of the tree may still break away from it
// (it asks to, when it starts one), rather than fail to start.
HANDLE CreateGameJob(HANDLE* port) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  *port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, *port};
  if (job != nullptr && *port != nullptr &&
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
      SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                              sizeof association))
    return job;
  if (job != nullptr) CloseHandle(job);
  if (*port != nullptr) CloseHandle(*port);
  *port = nullptr;
  return nullptr;
}

int RunStub() {
  // First thing: the launcher sees the game from the stub's start, as it
  // would see a game that announces itself, whatever happens next. Held
  // until the stub ends, when the system closes it.
  Q8PresenceBegin();

  const DWORD n = GetModuleFileNameW(nullptr, const_cast<wchar_t*>(W(ownPath)), kStubPathSize);
  if (n == 0 || n >= kStubPathSize)
    return FailWithSystemError(kStubExitNoOwnPath, kStubStartFailedFormat, kGameExecutable);
  if (!StubSettingsPath(ownPath, settingsPath, kStubPathSize)) {
    WideChar why[128];
    DescribeStubError({StubError::kPathTooLong, 0}, why, 128);
    return Fail(kStubExitBadSettings, kStubSettingsWrongFormat, ownPath, why);
  }
  const long size = ReadStubSettingsFile(settingsPath, settingsBytes);
  if (size < 0)
    return FailWithSystemError(kStubExitBadSettings, kStubSettingsUnreadableFormat, settingsPath);
  StubReadResult read = ReadStubSettings(settingsBytes, static_cast<std::size_t>(size), &settings);
  if (read.error == StubError::kNone)
    read.error = ResolveStubTarget(ownPath, settings, SameStubPath, &target);
  if (read.error != StubError::kNone) {
    WideChar why[256];
    DescribeStubError(read, why, 256);
    return Fail(kStubExitBadSettings, kStubSettingsWrongFormat, settingsPath, why);
  }
  if (!BuildStubCommandLine(target.game,
                            reinterpret_cast<const WideChar*>(CommandTail(GetCommandLineW())),
                            commandLine, kStubPathSize)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FailWithSystemError(kStubExitStartFailed, kStubStartFailedFormat, target.game);
  }

  // The game starts as the stub was started: shown as asked.
  STARTUPINFOW own = {};
  own.cb = sizeof own;
  GetStartupInfoW(&own);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (own.dwFlags & STARTF_USESHOWWINDOW) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = own.wShowWindow;
  }
  HANDLE port = nullptr;
  HANDLE job = settings.wait == StubWait::kTree ? CreateGameJob(&port) : nullptr;
  PROCESS_INFORMATION game = {};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!CreateProcessW(W(target.game), const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, target.folder[0] != 0 ? W(target.folder) : nullptr,
                      &startup, &game))
    return FailWithSystemError(kStubExitStartFailed, kStubStartFailedFormat, target.game);
  // Where it cannot join the job (a system without nested jobs, the stub in
  // a job that forbids it), the game's own process is all that is waited for.
  const bool inJob = job != nullptr && AssignProcessToJobObject(job, game.hProcess);
  ResumeThread(game.hThread);
  CloseHandle(game.hThread);
  if (!inJob || !WaitUntilJobEmpty(job, port)) WaitForSingleObject(game.hProcess, INFINITE);
  DWORD code = static_cast<DWORD>(kStubExitStartFailed);
  GetExitCodeProcess(game.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

extern "C" void WINAPI Q8StubStartup() {
  LoadDllsFromSystemDirectoryOnly();
  ExitProcess(static_cast<UINT>(RunStub()));
}
