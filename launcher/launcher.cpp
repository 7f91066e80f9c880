/*
 * Takes the instance event or returns 0 at once; unless the game already announces itself, starts
 * it with the command tail and waits for its presence, then watches until a quit or an expired
 * grace period. A failed launch or start-up timeout shows an error box and returns -1.
 */
#include "launcher/launcher.h"

#include "launcher/format.h"
#include "launcher/instance_guard/instance_guard.h"
#include "launcher/launch.h"
#include "launcher/presence/presence.h"
#include "launcher/watch.h"

namespace {

// The guard is still held while the box shows: a second start meanwhile
// brings no second box.
int FailStart(const plat::WideChar* message) {
  plat::ShowMessage(message, kMessageCaption, plat::kMbIconError | plat::kMbOk);
  return kExitStartFailed;
}

}  // namespace

extern "C" int Q8_WINAPI wWinMain(void*, void*, plat::WideChar* commandTail, int) {
  const plat::WideChar* tail = commandTail != nullptr ? commandTail : u"";

  InstanceGuard guard;
  if (!guard.IsFirst()) return kExitOk;

  const bool gameAlreadyRunning = IsGameRunning();
  plat::WideChar target[kTargetBufferSize];
  BuildTargetPath(target);

  if (!gameAlreadyRunning) {
    plat::WideChar message[kMessageBufferSize];
    if (!LaunchGame(target, tail)) {
      // Room for "0x", eight hex digits and the terminator.
      plat::WideChar hex[11];
      const plat::WideChar* error = ErrorName(plat::LastError(), hex);
      FormatText(message, kMessageBufferSize, kLaunchFailedFormat, target, error);
      return FailStart(message);
    }
    if (!WaitForGameStartup()) {
      FormatText(message, kMessageBufferSize, kTimedOutFormat, target);
      return FailStart(message);
    }
  }

  WatchGame(guard);
  return kExitOk;
}
