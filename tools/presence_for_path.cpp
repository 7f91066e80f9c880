#include "tools/presence_for_path.h"

#include <cstring>

#include "launcher/presence/name_tail.h"

namespace {

// Writes launcherPath after the prefix as the launcher's module-path call
// would report it: at most kPathCapacity - 1 bytes, the rest left zero.
char* StartNameFor(char (&name)[kNameBufferSize], const char* launcherPath) {
  return std::strncpy(Q8StartPresenceName(name, sizeof name), launcherPath, kPathCapacity - 1);
}

}  // namespace

bool BuildGamePresenceNameFor(const char* launcherPath, char (&name)[kNameBufferSize]) {
  return FinishReplacingFromLast(name, StartNameFor(name, launcherPath), '.', kGameSuffix);
}

bool BuildCompanionPresenceNameFor(const char* launcherPath, char (&name)[kNameBufferSize]) {
  return FinishReplacingFromLast(name, StartNameFor(name, launcherPath), '\\', kCompanionTail);
}
