// The presence names the game and the companion hold, written out as they
// do rather than built by the launcher's naming code, so that a test of that
// code cannot agree with a fault in it.
#pragma once

constexpr char kGamePresence[] = "$$s$$q8main.exe";
constexpr char kCompanionPresence[] = "$$s$$vek launcher.exe";
