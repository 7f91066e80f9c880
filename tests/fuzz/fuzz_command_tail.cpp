// CommandTail over UTF-16 command lines (the input's bytes taken in pairs,
// little-endian) in heap blocks of exactly the line and its terminator.
// max_len: 2048 (the longest input worth trying, cmake/test_run.cmake)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/command_line.h"
#include "tests/fuzz/fuzz_report.h"
#include "tests/naming_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string line = fuzz::Units(data, size, size / 2);

  auto* copy = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (line.size() + 1)));
  std::memcpy(copy, line.data(), sizeof(char16_t) * line.size());
  copy[line.size()] = 0;
  const char16_t* tail = CommandTail(copy);
  const std::string got = tail >= copy && tail <= copy + line.size()
                              ? "offset " + std::to_string(tail - copy)
                              : "a pointer outside the command line";
  std::free(copy);

  const std::string expected = "offset " + std::to_string(oracle::CommandTailOffset(line));
  if (got != expected) fuzz::Mismatch(data, size, "command tail", expected, got);
  return 0;
}
