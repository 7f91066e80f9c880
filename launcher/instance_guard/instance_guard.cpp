#include "launcher/instance_guard/instance_guard.h"

#include "launcher/instance_guard/event_names.h"

InstanceGuard::InstanceGuard()
    : isFirst(false), instanceEvent(plat::CreateNamedEvent(kInstanceEventName)) {
  if (instanceEvent) {
    // Another launcher (or any program holding the name) was there first.
    if (plat::LastError() == plat::kErrorAlreadyExists) {
      instanceEvent.reset();
    } else {
      isFirst = true;
    }
  }
  // Opened whether or not this launcher is first; a failure leaves no handle.
  quitEvent.reset(plat::CreateNamedEvent(kQuitEventName));
}

bool InstanceGuard::WaitForQuit(unsigned long timeoutMs) {
  // Without a quit event, or when the wait itself fails, the time is slept out
  // all the same: the caller's loop relies on this call for its pace and must
  // not spin, taking a core from the game.
  const unsigned long result =
      quitEvent ? plat::WaitOne(quitEvent.get(), timeoutMs) : plat::kWaitFailed;
  if (result == plat::kWaitFailed) plat::SleepMs(timeoutMs);
  return result == plat::kWaitObject0;
}

void InstanceGuard::Release() {
  instanceEvent.reset();
  quitEvent.reset();
}
