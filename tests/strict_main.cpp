// The main function of every test program here. GoogleTest's own passes a run
// that tested nothing: a filter whose names no longer exist, a selected test
// that is disabled, a test that skipped. This one answers
//   0   every test the filter selects ran and passed, and each of the filter's
//       patterns selected at least one;
//   77  the run selected exactly one test, which skipped (CTest's
//       SKIP_RETURN_CODE, set only where that skip is expected);
//   1   anything else, saying what.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// GoogleTest's wildcards: * for any run of characters, ? for one.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*')
    return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  return *name != '\0' && (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, name + 1);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return result;
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  std::vector<std::string> ran;
  bool sound = true;
  for (int i = 0; i < run.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *run.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      const std::string name = std::string(suite.name()) + "." + test.name();
      if (test.should_run()) {
        ran.push_back(name);
      } else if (test.is_reportable()) {
        std::printf("selected but disabled, so not run: %s\n", name.c_str());
        sound = false;
      }
    }
  }
  // The filter's positive patterns: those before its first '-'.
  const std::string filter = GTEST_FLAG_GET(filter), positive = filter.substr(0, filter.find('-'));
  std::istringstream patterns(positive.empty() ? "*" : positive);
  for (std::string pattern; std::getline(patterns, pattern, ':');) {
    if (pattern.empty()) continue;
    bool found = false;
    for (const std::string& name : ran) found = found || Matches(pattern.c_str(), name.c_str());
    if (!found) {
      std::printf("the filter's pattern %s selects no test\n", pattern.c_str());
      sound = false;
    }
  }
  if (!sound || result != 0 || run.failed_test_count() > 0) return 1;
  if (run.skipped_test_count() == 0) return 0;
  if (run.skipped_test_count() == 1 && run.test_to_run_count() == 1) return 77;
  std::printf("%d of the %d tests run skipped: a skip is only taken alone\n",
              run.skipped_test_count(), run.test_to_run_count());
  return 1;
}
