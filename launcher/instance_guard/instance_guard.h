// Holds the launcher's two named events for the whole run: the instance event,
// which keeps a second launcher from running, and the quit event, which
// another program sets to make the launcher end.
#pragma once

#include "launcher/platform/platform.h"
#include "launcher/platform/unique_handle.h"

class InstanceGuard {
 public:
  // Creates or opens both events; every outcome is expressed in the fields.
  InstanceGuard();

  bool IsFirst() const { return isFirst; }
  // True only if the quit event is signalled within the timeout. Takes the
  // whole timeout otherwise, even without a quit event.
  bool WaitForQuit(unsigned long timeoutMs);
  // Closes the handles, as going out of scope does; a second call closes
  // nothing.
  void Release();

 private:
  using Event = UniqueHandle<plat::CloseHandle>;
  bool isFirst;
  Event instanceEvent;
  Event quitEvent;
};
