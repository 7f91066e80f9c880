// The stub's settings reader over any bytes, in a heap block of exactly the
// input: what it answers is terminated within its buffers, a path it takes
// has only names Windows takes, inside the stub's folder, and its
// description ends within any room.
// max_len: 9000 (the longest input worth trying, cmake/test_run.cmake)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stub/stub.h"
#include "tests/fuzz/fuzz_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StubSettings settings;
  auto* bytes = static_cast<unsigned char*>(std::malloc(size));
  if (size != 0) std::memcpy(bytes, data, size);
  const StubReadResult read = ReadStubSettings(bytes, size, &settings);
  std::free(bytes);
  const std::u16string game =
      fuzz::Terminated(data, size, "game", settings.game, kStubLineMaxBytes);
  const std::u16string folder =
      fuzz::Terminated(data, size, "folder", settings.folder, kStubLineMaxBytes);
  // An unset folder is empty, "." the stub's own; a game is always named.
  for (const std::u16string* path : {&game, &folder}) {
    if (read.error != StubError::kNone || (path == &folder && (folder.empty() || folder == u".")))
      continue;
    const std::u16string names = u"\\" + *path + u"\\";
    bool bad = names.find(u"\\\\") != std::u16string::npos ||
               names.find(u".\\") != std::u16string::npos ||
               names.find(u" \\") != std::u16string::npos;
    for (char16_t c : *path)
      bad |= c < 0x20 || std::u16string(u"/:<>\"|?*").find(c) != std::u16string::npos;
    if (bad) fuzz::Mismatch(data, size, "a path taken", std::u16string(u"names inside"), *path);
  }
  const std::size_t room = 1 + (size != 0 ? data[0] % 160 : 0);
  auto* text = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * room));
  DescribeStubError(read, text, room);
  fuzz::Terminated(data, size, "description", text, room);
  std::free(text);
  return 0;
}
