/*
 * Checks version_numbers, which reads major.minor.patch from a version's start: missing parts are
 * 0, a suffix is dropped, a non-number part ends reading, and an overflowing part gives all zeros.
 */
#include "webview/version_numbers.hpp"

#include <gtest/gtest.h>

namespace tandrel::webview {
namespace {

TEST(VersionNumbers, ReadsTheBuildsVersionPartByPart) {
  struct Case {
    const char* text;
    VersionNumbers expected;
  };
  const Case cases[] = {
      {"1.3.3", {1, 3, 3}}, {"2.10.0", {2, 10, 0}}, {"4.0.1-beta.2", {4, 0, 1}},    {"7", {7, 0, 0}},
      {"3.x.1", {3, 0, 0}}, {"", {0, 0, 0}},        {"99999999999.1.1", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tandrel::webview
