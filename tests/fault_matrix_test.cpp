// Every platform call the main scenarios make, failed in turn: whatever
// fails, the launcher must end, with an exit code its paths allow, a message
// box exactly when it ends with -1, and nothing left open.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "launcher/instance_guard/event_names.h"
#include "launcher/launcher.h"
#include "tests/scenario.h"

using FaultMatrix = Scenario;

TEST_F(FaultMatrix, NoPlatformFailureBreaksTheLaunchersPromises) {
  // Each scenario's name, and what it arranges.
  const std::pair<const char*, void (*)()> scenarios[] = {
      {"success, then the game closes", [] { PresentBetween(kGamePresence, 1000, 5000); }},
      {"not first", [] { fake::Hold(kInstanceEventName, fake::Type::kEvent); }},
      {"game already running", [] { GameRunsUntil(3000); }},
      {"launch failure", [] { fake::Log().launchError = 2; }},
      {"time-out", [] {}},
      {"grace period runs out while the companion comes and goes",
       [] {
         PresentBetween(kGamePresence, 500, 2000);
         PresentBetween(kCompanionPresence, 1000, 9000);
       }},
      // The game closes at last, so that a launcher that cannot see the quit
      // event (its creation failed) still ends.
      {"quit", [] {
         PresentBetween(kGamePresence, 500, 60000);
         QuitAt(4000);
       }}};
  // Each operation, in the order of fake::Op.
  const char* const operations[] = {"event creation", "last error", "timed wait", "semaphore open",
                                    "module path",    "tick",       "sleep",      "launch"};
  constexpr int kOperations = static_cast<int>(fake::Op::kCount);
  static_assert(std::size(operations) == kOperations);

  int runs = 0;
  for (const auto& [name, arrange] : scenarios) {
    // Runs the scenario with the given call of an operation failing (none for
    // kCount, which is never called).
    const auto run = [&, arrange = arrange](int op, int call, const std::string& label) {
      SetUp();
      arrange();
      fake::Log().failing = {static_cast<fake::Op>(op), call};
      fake::Log().runLabel = label;
      return RunLauncher(u"Q8.exe -window");
    };
    // A recorded run without faults says how often each operation is called.
    run(kOperations, 0, std::string(name) + ", no fault");
    int counts[kOperations];
    for (int op = 0; op < kOperations; ++op) counts[op] = fake::Calls(static_cast<fake::Op>(op));

    for (int op = 0; op < kOperations; ++op) {
      for (int call = 1; call <= counts[op]; ++call) {
        const std::string label = std::string(name) + ", " + operations[op] + " call " +
                                  std::to_string(call) + " failing";
        SCOPED_TRACE(label);
        const int code = run(op, call, label);
        ++runs;
        ASSERT_TRUE(code == kExitOk || code == kExitStartFailed) << code;
        const auto& messages = fake::Log().messages;
        // -1 only after a launch that failed or was never announced, and
        // always with exactly one message box; 0 never with one.
        ASSERT_EQ(messages.size(), code == kExitStartFailed ? 1u : 0u);
        if (code == kExitStartFailed) {
          ASSERT_EQ(fake::Log().launches.size(), 1u);
          ASSERT_EQ(messages[0].caption, u"Game Launch Error");
          ASSERT_EQ(messages[0].text.rfind(u"Failed to start ", 0), 0u);
        }
        ASSERT_LE(fake::Log().launches.size(), 1u);
        ASSERT_EQ(fake::OpenHandles(), 0);
        ASSERT_EQ(fake::Log().badCloses, 0);
      }
    }
  }
  std::printf("fault matrix: %d runs, each with one failed platform call\n", runs);
  EXPECT_GT(runs, 1000);
}
