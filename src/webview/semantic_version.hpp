#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their precedence, for telling
// whether an offered update is newer than the running program.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::webview {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  // Build metadata is read and dropped: it takes no part in precedence.

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// Accepts one leading "v". Rejects anything else that is not a semantic version ("1.4", "01.2.3").
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace tandrel::webview
