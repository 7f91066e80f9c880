// Helpers for end-to-end tests: fresh game folders with the real Q8.exe and
// the test game, launcher processes, and the launcher's message box. Paths and
// texts are UTF-8 here and go to Windows through its wide calls, so folders
// and arguments may be in any script.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/platform/unique_handle.h"
#include "launcher/watch.h"
#include "tools/exit_codes.h"

// A folder name in many scripts: an emoji outside the Basic Multilingual
// Plane, Cyrillic, a simplified Chinese character, a kanji whose second byte
// in code page 932 is a backslash, and a Latin letter that code page 932
// turns into a plain "e".
constexpr char kAnyScriptFolder[] = u8"Q8 \U0001F3AE \u0418\u0433\u0440\u0430 \u9648 \u8868 \u00E9";

std::string BuildDir();  // of this test program and its stand-ins (TestGame.exe, ...)
// The Q8.exe under test: the file Q8_E2E_LAUNCHER names (a Windows path), the
// shipped 32-bit one when the tests and their games are built for x86-64, or
// a release's own; else the one built beside the tests.
std::string LauncherExe();
// A file of the launcher's folder, where the tools that ship beside it are
// (and, in a build folder, the stand-ins built for the launcher's machine).
std::string BesideLauncher(const char* file);
bool UnderWine();
// A full path (UTF-8) in the wide form that works past MAX_PATH ("\\?\C:\..."):
// the scenarios' folders may be longer than Windows lets plain paths be.
std::wstring LongPath(const std::string& path);
std::string TempDir();  // with its final backslash

bool WaitUntil(DWORD timeoutMs, DWORD pollMs, const std::function<bool()>& done);

// A handle closed when it goes out of scope: a named object a scenario holds
// goes with the scenario, also when a failed ASSERT ends it half-way, and
// cannot mislead the next scenario in the same prefix.
using Handle = UniqueHandle<CloseHandle>;

// A job object: the processes put into it and every process they start (a
// child starts in its parent's job). It ends them all when it goes.
class Job {
 public:
  Job();
  ~Job() { EndAll(); }

  bool Add(HANDLE process) const { return AssignProcessToJobObject(handle_.get(), process); }
  // How many processes have been in the job in all: once those put into it
  // have ended, also every process they started.
  DWORD ProcessesEver() const;
  bool WaitUntilEmpty(DWORD timeoutMs) const;
  // Each running process's program file and id, on a line of its own.
  std::string Running() const;
  void EndAll() const;  // and waits until they have gone

 private:
  Handle handle_;
};

// The job every process the harness starts goes into unless it is given one:
// a fresh one for each scenario (scenario_job.cpp), none elsewhere.
extern const Job* scenarioJob;

class Process {
 public:
  Process() = default;
  // thread: its main thread's, kept only while it is suspended.
  Process(HANDLE process, HANDLE thread, DWORD id, std::string program)
      : handle_(process), thread_(thread), id_(id), program_(std::move(program)) {}
  Process(Process&&) = default;
  Process& operator=(Process&&) = default;
  ~Process() {
    Resume();
    if (handle_ && Running()) TerminateProcess(handle_.get(), 99);
  }

  bool started() const { return static_cast<bool>(handle_); }
  DWORD id() const { return id_; }
  bool Wait(DWORD timeoutMs, DWORD* exitCode) const {
    return WaitForSingleObject(handle_.get(), timeoutMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(handle_.get(), exitCode);
  }
  bool Running() const { return WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }
  void Resume() {
    if (thread_) ResumeThread(thread_.get());
    thread_.reset();
  }
  double CpuMs() const;  // user and kernel time so far

 private:
  Handle handle_, thread_;
  DWORD id_ = 0;
  std::string program_;
};

// Starts program (quoted) with arguments, all UTF-8, in dir (else this
// program's), with the creation flags and its standard output and error to
// output if given, in job (else the scenario's) before it runs; suspended if
// asked to.
Process StartProgram(const std::string& program, const std::string& arguments = "",
                     const Job* job = nullptr, bool suspended = false, DWORD flags = 0,
                     const std::string& dir = "", HANDLE output = nullptr);

// The CPU time, in ms, that Wine's server has used so far for every program
// of this prefix: their system calls' work, which Windows counts to each
// caller as kernel time. 0 on Windows; -1 when it cannot be read.
double SystemServerCpuMs();

// A fresh temporary folder holding the launcher (as launcherName) and, unless
// told otherwise, the test game (or gameExe, a full path) as Q8Main.EXE. With dirLength,
// its path (without the last backslash) is nested to that many bytes; with
// folderName, the files go into a last level of that name. Removed again,
// with any test game stopped, when it goes.
class GameFolder {
 public:
  explicit GameFolder(const char* launcherName = "Q8.exe", bool withGame = true,
                      std::size_t dirLength = 0, const char* folderName = nullptr,
                      const std::string& gameExe = BuildDir() + "TestGame.exe");
  ~GameFolder();
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  // announceMs: when the game creates its presence semaphore (-1: never);
  // holdMs: how long it holds it (-1: to the end); lifeMs: how long it runs.
  // Unconfigured, it announces itself at once and runs for 60 s: 0, -1, 60000.
  void ConfigureGame(long announceMs, long holdMs, long lifeMs) const;
  std::string Path(const std::string& file = "") const { return dir_ + file; }
  std::vector<std::string> GameStarts() const;  // the tails of the game's starts
  // GetTickCount() just before the game last let go of its presence (0: never).
  DWORD PresenceReleasedAt() const;
  // Starts a program of the folder as from the folder: the game as a player would.
  Process Start(const std::string& file, const std::string& arguments = "",
                const Job* job = nullptr, bool suspended = false) const {
    return StartProgram(Path(file), arguments, job, suspended, 0, dir_);
  }
  Process StartLauncher(const std::string& arguments = "", const Job* job = nullptr,
                        bool suspended = false) const {
    return Start(launcher_, arguments, job, suspended);
  }
  void Copy(const std::string& from, const std::string& file);
  // A folder in it, and text written into a file in it: removed with it.
  void MakeFolder(const std::string& name);
  void Write(const std::string& file, const std::string& text);
  // A file's lines, read as bytes; none if there is no such file.
  std::vector<std::string> Lines(const std::string& file) const;

 private:
  std::string dir_;                 // with a trailing backslash
  std::vector<std::string> files_;  // removed with the folder
  std::string launcher_;
  std::vector<std::string> created_;
};

bool TestGameAlive();
void StopTestGames();
inline bool WaitForTestGame(bool alive, DWORD timeoutMs) {
  return WaitUntil(timeoutMs, 10, [alive] { return TestGameAlive() == alive; });
}

// Runs a program (its full path) with arguments to its
// end: its exit code (0xDEAD when it did not run or end within 30 s), and
// given output, what it wrote to its standard output and error, as bytes,
// calling atCue, while it runs on, once that holds the text cue.
DWORD RunTool(const std::string& program, const std::string& arguments = "",
              std::string* output = nullptr, const char* cue = nullptr,
              const std::function<void()>& atCue = nullptr);
// Q8Quit.exe beside the launcher, run with arguments: its exit code
// (tools/exit_codes.h).
inline int QuitTool(const std::string& arguments = "") {
  return static_cast<int>(RunTool(BesideLauncher("Q8Quit.exe"), arguments));
}

// When a launcher whose grace period runs out ends, from when the game (and
// the companion) let go of the presence: never before the period, and within
// a poll and what a loaded machine adds to its look and its end. The residency
// report holds its measure to the same band.
constexpr DWORD kGraceEndsFromMs = kGracePeriodMs;
constexpr DWORD kGraceEndsByMs = kGracePeriodMs + 1500;

// How long a trivial program takes from its start to its end, in ms, under
// the load of the moment: a bound on something that should be immediate adds
// it, so that it measures the launcher rather than the machine.
DWORD TrivialRunMs();

// A process's message box as shown: the standard icon ("error", "warning",
// "information", "question", "none", or "unclear" when no icon matches
// clearly) and how well each icon matched its pixels on the screen, the ids of
// its visible buttons.
struct MessageBoxSeen {
  HWND window = nullptr;
  DWORD seenAt = 0;  // GetTickCount() when it was found
  std::string caption, text, icon, iconScores;
  std::vector<int> buttons;
  HWND owner = nullptr;
};
bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxSeen* box);
inline void PressOk(HWND box) {
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}
