// The presence names built from module paths of up to 300 bytes, in a buffer
// that ends exactly where its heap block does, so one byte written too far is
// an AddressSanitizer report. The names are also probed, to see that the
// probe asks for that name and closes what it opens, and announced with
// q8_presence.h, as a game built with it does.
// max_len: 300 (the longest input worth trying, cmake/test_run.cmake)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/presence/presence.h"
#include "q8_presence.h"  // <windows.h> is tests/fake_windows/windows.h
#include "tests/fake_platform.h"
#include "tests/fuzz/fuzz_report.h"
#include "tests/naming_oracle.h"

namespace {

constexpr std::size_t kLongestInput = 300;

// The name the presence helper holds for a program at the path; false when it
// names none.
bool BuildOwn(char (&name)[kNameBufferSize]) {
  Q8PresenceEnd(Q8PresenceBeginNamed(name, sizeof name));
  return name[0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) size = kLongestInput;
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto mismatch = [&](const std::string& what, const std::string& expected,
                            const std::string& got) {
    fuzz::Mismatch(data, size, what.c_str(), expected, got);
  };
  // Both ways a platform can cut a long path: terminated, or filling the
  // whole capacity without a terminator.
  for (bool unterminated : {false, true}) {
    const std::string reported = oracle::ReportedModulePath(path, unterminated);
    const struct {
      const char* what;
      bool (*build)(char (&)[kNameBufferSize]);
      std::string expected;
      bool (*probe)();  // the launcher's probe for the name, if it has one
    } names[] = {
        {"game presence name", BuildGamePresenceName, oracle::ExpectedGameName(reported),
         IsGameRunning},
        {"companion presence name", BuildCompanionPresenceName,
         oracle::ExpectedCompanionName(reported), IsCompanionRunning},
        // A module-path call that answers 0 (the fake's, for an empty path)
        // makes the helper give up.
        {"own presence name", BuildOwn,
         path.empty() ? "" : "$$s$$" + oracle::FileNameLower(reported), nullptr},
    };
    for (const auto& n : names) {
      // Built into a fresh heap block of exactly kNameBufferSize bytes.
      fake::Reset();
      fake::SetModulePath(path, unterminated);
      char* block = static_cast<char*>(std::malloc(kNameBufferSize));
      const bool built = n.build(*reinterpret_cast<char(*)[kNameBufferSize]>(block));
      const std::string got =
          built ? fuzz::Terminated(data, size, n.what, block, kNameBufferSize) : "";
      std::free(block);
      if (built && got.empty()) mismatch(n.what, "a name", "true with an empty name");
      if (got != n.expected) mismatch(n.what, n.expected, got);
      if (fake::OpenHandles() != 0) mismatch(n.what, "no open handle", "a handle");
      if (n.probe == nullptr) continue;

      // With the expected name held by another program, the probe must find
      // it (if there is a name at all), ask for exactly that name and leave
      // no handle.
      const std::string what = std::string(n.what) + " probe";
      fake::Reset();
      fake::SetModulePath(path, unterminated);
      if (!n.expected.empty()) fake::Hold(n.expected, fake::Type::kSemaphore);
      const bool seen = n.probe();
      if (seen != !n.expected.empty()) {
        mismatch(what, n.expected.empty() ? "not running" : "running",
                 seen ? "running" : "not running");
      }
      const std::vector<std::string>& probed = fake::ProbedNames();
      if (probed != std::vector<std::string>(n.expected.empty() ? 0 : 1, n.expected))
        mismatch(what, n.expected, probed.empty() ? "(nothing probed)" : probed[0]);
      if (fake::OpenHandles() != 0) mismatch(what, "no open handle", "a handle left open");
    }

    // And announced with q8_presence.h, as a game built with it does.
    fake::Reset();
    fake::SetModulePath(path, unterminated);
    HANDLE presence = Q8PresenceBegin();
    const std::string& expected = names[2].expected;
    const std::string announced = fake_windows::created.empty() ? "" : fake_windows::created[0];
    if (announced != expected || fake_windows::created.size() != (expected.empty() ? 0u : 1u) ||
        (presence != nullptr) != !expected.empty()) {
      mismatch("announced name", expected, announced);
    }
    Q8PresenceEnd(presence);
    if (fake_windows::open != 0) mismatch("announced name", "closed", "left open");
  }
  return 0;
}
