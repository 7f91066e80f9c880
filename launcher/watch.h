// Residency: once the game runs, the launcher stays while the game or the
// companion launcher runs, and returns when the quit event is set or both have
// been gone for a whole grace period.
#pragma once

#include "launcher/instance_guard/instance_guard.h"

// The watching launcher's wake-up: how soon it acts on a quit and sees the
// game or the companion go. It need not move with the start-up wait's poll
// (kStartupPollMs), which is the same today.
constexpr unsigned long kQuitPollMs = 250;
constexpr unsigned long kGracePeriodMs = 15000;
// How often it looks for the game or the companion while the period runs.
constexpr unsigned long kGracePollMs = 125;

void WatchGame(InstanceGuard& guard);
