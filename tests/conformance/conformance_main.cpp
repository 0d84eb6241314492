// The suite's own main: it leaves out exactly the cases the driver under test names as not met,
// says so with the reason, and refuses an entry of that table that names no case, so that the
// table cannot hide a case by a slip or keep an entry for a case that is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver_under_test.h"

namespace {

// GoogleTest's patterns: '*' any text, '?' one character.
bool matches(const char* pattern, const char* text) {
  if (*pattern == '\0') {
    return *text == '\0';
  }
  if (*pattern == '*') {
    return matches(pattern + 1, text) || (*text != '\0' && matches(pattern, text + 1));
  }
  return *text != '\0' && (*pattern == '?' || *pattern == *text) && matches(pattern + 1, text + 1);
}

std::vector<std::string> registeredCases() {
  std::vector<std::string> names;
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  for (int s = 0; s < all.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *all.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const Vel::Conformance::DriverUnderTest& driver = Vel::Conformance::driverUnderTest();
  const std::vector<std::string> cases = registeredCases();
  std::string leftOut;
  for (const Vel::Conformance::NotMet& entry : driver.notMet) {
    bool named = false;
    for (const std::string& name : cases) {
      named = named || matches(entry.cases.c_str(), name.c_str());
    }
    if (!named) {
      std::fprintf(stderr, "conformance: the %s table names no case: %s\n", driver.name.c_str(),
                   entry.cases.c_str());
      return 2;
    }
    leftOut += (leftOut.empty() ? "" : ":") + entry.cases;
  }
  if (!leftOut.empty()) {
    std::string filter = GTEST_FLAG_GET(filter);
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + leftOut;
    GTEST_FLAG_SET(filter, filter);
  }
  if (!GTEST_FLAG_GET(list_tests)) {
    for (const Vel::Conformance::NotMet& entry : driver.notMet) {
      std::printf("not met by %s: %s: %s\n", driver.name.c_str(), entry.cases.c_str(),
                  entry.reason.c_str());
    }
  }
  return RUN_ALL_TESTS();
}
