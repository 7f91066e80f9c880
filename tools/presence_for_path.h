// The presence names a launcher at a given path probes for, for the tools
// (and the demo's narrator) that reason about a launcher other than
// themselves: built by the launcher's own rule, from launcherPath (ANSI, as
// its module-path call would report it) instead of this program's own path.
// Each answers false when the path gives no name (no dot for the game, no
// backslash for the companion).
#pragma once

#include "launcher/presence/presence.h"

bool BuildGamePresenceNameFor(const char* launcherPath, char (&name)[kNameBufferSize]);
bool BuildCompanionPresenceNameFor(const char* launcherPath, char (&name)[kNameBufferSize]);
