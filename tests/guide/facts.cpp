// The facts INTEGRATION.md states, each taken from the constant that defines
// it, with what it means: the guide check makes the guide's tables of them
// and ties every number the guide states to one of them. Printed one a line,
// tab-separated:
//   fact  NAME  VALUE  UNIT  MEANING    a timing or a limit
//   exit  PROGRAM  NAME  CODE  MEANING   a row of a program's exit codes
//   text  NAME  TEXT                    a name (ASCII)
#include <cstdio>

#include "launcher/exit_codes.h"
#include "launcher/launch.h"
#include "launcher/watch.h"
#include "sdk/naming.h"
#include "stub/stub.h"
#include "tools/exit_codes.h"

namespace {

void Fact(const char* name, unsigned long value, const char* unit, const char* meaning) {
  std::printf("fact\t%s\t%lu\t%s\t%s\n", name, value, unit, meaning);
}

void Exit(const char* program, const char* name, int code, const char* meaning) {
  std::printf("exit\t%s\t%s\t%d\t%s\n", program, name, code, meaning);
}

}  // namespace

#define FACT(constant, value, unit, meaning) Fact(#constant, value, unit, meaning)
#define EXIT(program, constant, meaning) Exit(program, #constant, constant, meaning)

int main() {
  // The launcher's path, as the system hands it over, without its terminator;
  // the game's folder is what is left of it beside "\Q8Main.EXE".
  const unsigned long path = Q8_PATH_CAPACITY - 1;
  const unsigned long folder = path - (sizeof kGameExecutable / sizeof kGameExecutable[0] - 1) - 1;
  FACT(kStartupTimeoutMs, kStartupTimeoutMs / 1000, "s",
       "the launcher's wait for the game to announce itself, from the game's start");
  FACT(kStartupPollMs, kStartupPollMs, "ms",
       "its checks for the game's semaphore meanwhile, every");
  FACT(kQuitPollMs, kQuitPollMs, "ms",
       "the watching launcher's checks of the game, the companion and its quit event, every");
  FACT(
      kGracePeriodMs, kGracePeriodMs / 1000, "s",
      "the grace period: how long neither the game nor the companion has been seen before it ends");
  FACT(kGracePollMs, kGracePollMs, "ms", "its checks meanwhile, every");
  FACT(kQuitDefaultWaitSeconds, kQuitDefaultWaitSeconds, "s",
       "`Q8Quit.exe --wait`: how long it waits");
  FACT(kQuitMaxWaitSeconds, kQuitMaxWaitSeconds, "s",
       "`Q8Quit.exe --wait SECONDS`: the longest wait");
  FACT(kQuitToolPollMs, kQuitToolPollMs, "ms", "its checks for a launcher, every");
  Fact("the folder limit (Q8_PATH_CAPACITY)", folder, "",
       "the game's folder, at most: bytes in the ANSI code page, and UTF-16 units");
  Fact("the path limit (Q8_PATH_CAPACITY)", path, "",
       "the launcher's whole path, at most, in both");
  // The stub's, which its own part of the guide states.
  FACT(kStubSettingsMaxBytes, kStubSettingsMaxBytes, "", "");
  FACT(kStubLineMaxBytes, kStubLineMaxBytes, "", "");

  std::printf("text\tkGameExecutable\t");
  for (const plat::WideChar* c = kGameExecutable; *c != 0; ++c) std::putchar(static_cast<char>(*c));
  std::printf("\ntext\tkGameSuffix\t%s\n", kGameSuffix);

  EXIT("Q8.exe", kExitOk,
       "every ordinary end: the game (and the companion) gone for the grace period, the quit event "
       "set, or another launcher already running");
  EXIT("Q8.exe", kExitStartFailed,
       "the game could not be started, or did not announce itself in time; after the message box "
       "is closed");
  EXIT("Q8Quit.exe", kQuitTold,
       "a launcher was running and has been told to end; with `--wait`: and it has ended");
  EXIT("Q8Quit.exe", kQuitNoLauncher, "no launcher runs in this session (nothing was changed)");
  EXIT("Q8Quit.exe", kQuitFailed,
       "any other failure, among them any argument but none, `--wait` or `--wait SECONDS` (a "
       "whole number up to the longest wait): "
       "`--Wait`, `/wait` and `--wait5` are refused, and nothing is changed");
  EXIT("Q8Quit.exe", kQuitStillRunning,
       "with `--wait`: a launcher still runs after those seconds (its quit event is set); after "
       "the default wait, that launcher is showing the time-out message, which only the player "
       "can close");
  EXIT("Q8Doctor.exe", kDoctorSeen, "the game's semaphore is held: the launcher sees the game");
  EXIT("Q8Doctor.exe", kDoctorNotSeen, "it is not");
  EXIT("Q8Doctor.exe", kDoctorUsage, "bad usage (it prints how to use it)");
  EXIT("Q8Stub.exe", kStubExitBadSettings,
       "the settings file is missing, cannot be read or is wrong");
  EXIT("Q8Stub.exe", kStubExitStartFailed, "the game could not be started");
  EXIT("Q8Stub.exe", kStubExitNoOwnPath, "the stub cannot read its own path");
  return 0;
}
