/*
 * Tests parse_semantic_version and the ordering of its results. Numeric fields compare as numbers,
 * a pre-release ranks below its release, and a leading v and build metadata are ignored; anything
 * malformed is refused.
 */
#include <gtest/gtest.h>

#include "webview/semantic_version.hpp"

namespace tandrel::webview {
namespace {

SemanticVersion v(const char* text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

// alpha.1 ranks above alpha because more identifiers rank higher, and 1 ranks below beta because
// numeric identifiers rank below alphanumeric ones.
TEST(SemanticVersion, PrecedenceFollowsTheRules) {
  // Each pair: lower, higher.
  const std::pair<const char*, const char*> ordered[] = {
      {"1.3.3", "1.3.4"},
      {"1.3.3", "1.4.0"},
      {"1.3.3", "2.0.0"},
      {"1.9.0", "1.10.0"},
      {"1.4.0-beta", "1.4.0"},
      {"1.4.0-alpha", "1.4.0-alpha.1"},
      {"1.4.0-alpha.1", "1.4.0-alpha.beta"},
      {"1.4.0-beta.2", "1.4.0-beta.11"},
      {"1.4.0-rc.1", "1.4.0"},
      {"0.9.9", "v1.0.0"},
  };
  for (const auto& [lower, higher] : ordered) {
    EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
    EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
  }
  EXPECT_EQ(v("1.3.3"), v("v1.3.3"));
  EXPECT_EQ(v("1.3.3+build.7"), v("1.3.3"));
}

TEST(SemanticVersion, RejectsWhatIsNotOne) {
  // Leading zeros are refused both in the version numbers and in numeric pre-release parts, as are
  // empty parts.
  for (const char* text : {"", "1.4", "1.4.0.1", "01.4.0", "1.4.x", "1.4.0-", "1.4.0-beta..1", "1.4.0-01", "v",
                           "vv1.0.0", "1.4.0+", " 1.4.0", "-1.4.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

}  // namespace
}  // namespace tandrel::webview
