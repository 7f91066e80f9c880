// What Q8Quit.exe and Q8Doctor.exe answer, and the quit tool's wait: an
// installer or a support script acts on these, and the guide's tables are
// made from them.
#pragma once

// Q8Quit.exe's exit codes.
constexpr int kQuitTold = 0;  // a launcher ran and was told to end (with --wait: it has ended)
constexpr int kQuitNoLauncher = 1;    // no launcher runs in this session; nothing was changed
constexpr int kQuitFailed = 2;        // any other failure, or an argument it does not take
constexpr int kQuitStillRunning = 3;  // with --wait: a launcher still runs after the wait

// Q8Quit.exe --wait [SECONDS].
constexpr unsigned long kQuitDefaultWaitSeconds = 60;
// The longest wait whose milliseconds the 32-bit tick count still measures.
constexpr unsigned long kQuitMaxWaitSeconds = 0xFFFFFFFFu / 1000;
// Calm enough to cost nothing, short enough that an installer goes on within
// two tenths of a second of the launcher's end (a poll, and one more after).
constexpr unsigned long kQuitToolPollMs = 100;

// Q8Doctor.exe's exit codes.
constexpr int kDoctorSeen = 0;     // the game's semaphore is held: the launcher sees the game
constexpr int kDoctorNotSeen = 1;  // it is not
constexpr int kDoctorUsage = 2;    // bad usage; it printed how to use it
