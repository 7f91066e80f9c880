// The resident launcher measured for real under Wine (or Windows): its CPU
// time while watching, how fast it ends when told to quit, and how long a
// grace period that runs out lasts. The bench itself plays the game by
// holding the game's presence semaphore, so the launcher goes straight to
// watching.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "launcher/instance_guard/event_names.h"
#include "tests/e2e/harness.h"
#include "tests/presence_names.h"

namespace {

// Starts a launcher while the "game" runs and waits until it watches.
Process StartWatching(const GameFolder& folder) {
  Process launcher = folder.StartLauncher();
  WaitUntil(5000, 10, [] {
    return static_cast<bool>(Handle(OpenEventA(SYNCHRONIZE, FALSE, kQuitEventName)));
  });
  Sleep(300);
  return launcher;
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD watchMs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) * 1000 : 60000;
  GameFolder folder("Q8.exe", /*withGame=*/false);
  HANDLE game = CreateSemaphoreA(nullptr, 0, 1, kGamePresence);

  // CPU time over a long watch.
  Process launcher = StartWatching(folder);
  const double cpuBefore = launcher.CpuMs();
  const DWORD start = GetTickCount();
  Sleep(watchMs);
  const double cpu = launcher.CpuMs() - cpuBefore;
  const double share = 100.0 * cpu / (GetTickCount() - start);

  // Quit to exit, ten times.
  std::vector<DWORD> latencies;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) launcher = StartWatching(folder);
    Handle quit(OpenEventA(EVENT_MODIFY_STATE, FALSE, kQuitEventName));
    const DWORD set = GetTickCount();
    SetEvent(quit.get());
    DWORD code = 0;
    launcher.Wait(10000, &code);
    latencies.push_back(GetTickCount() - set);
  }
  std::sort(latencies.begin(), latencies.end());

  // A grace period that runs out: from the game's end to the launcher's.
  launcher = StartWatching(folder);
  CloseHandle(game);
  const DWORD gone = GetTickCount();
  DWORD code = 0;
  launcher.Wait(30000, &code);
  const DWORD grace = GetTickCount() - gone;

  std::printf("%-34s %12s   %s\n", "residency under Wine", "measured", "target");
  if (cpuBefore < 0) {
    std::printf("%-34s %12s   (the launcher's CPU time cannot be read here)\n",
                "CPU while watching", "unknown");
  } else {
    std::printf("%-34s %10.3f %%   under 0.1 %% of one core (%.0f ms CPU in %lu s)\n",
                "CPU while watching", share, cpu, watchMs / 1000);
  }
  std::printf("%-34s %9lu ms   under 300 ms plus process teardown\n", "quit to exit, median",
              (latencies[4] + latencies[5]) / 2);
  std::printf("%-34s %9lu ms\n", "quit to exit, worst of 10", latencies.back());
  std::printf("%-34s %9lu ms   %lu to %lu ms (exit code %lu)\n", "grace period that runs out",
              grace, kGraceEndsFromMs, kGraceEndsByMs, code);
  return 0;
}
