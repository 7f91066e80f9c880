// The launcher's exit codes: 0 for every ordinary end, -1 after a failed start.
#pragma once

constexpr int kExitOk = 0;
constexpr int kExitStartFailed = -1;
