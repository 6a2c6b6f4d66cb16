/*
 * Parses semantic versions and orders them. parse_semantic_version strips an optional "v", checks
 * and drops build metadata after '+', and collects pre-release identifiers after the first '-'. It
 * then needs exactly three numeric core parts. operator<=> compares the core numbers first, then
 * the pre-release identifiers through compare_identifier.
 */
#include "webview/semantic_version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace tandrel::webview {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::expected<std::uint64_t, std::string> number(std::string_view part) {
  // Leading zeros are refused ("01"). from_chars fails on values above the uint64 range, so
  // "99999999999999999999" is rejected too.
  if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::unexpected("bad number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::unexpected("bad number");
  return value;
}

// Keeps empty parts: "1..2" gives "1", "", "2", and "" gives one empty part. identifier_chars and
// number both reject empty parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numeric identifiers compare as numbers and below alphanumeric ones, which compare as text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Numeric parts carry no leading zeros, so the shorter string is the smaller number: "9" <
    // "10".
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (pre_release.empty() || other.pre_release.empty()) {
    // This is a bool comparison where true (no pre-release) ranks higher, so 1.0.0-alpha < 1.0.0.
    return pre_release.empty() <=> other.pre_release.empty();
  }
  const std::size_t common = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return pre_release.size() <=> other.pre_release.size();
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const std::string original(text);
  auto bad = [&] { return std::unexpected(fmt::format("Not a semantic version: \"{}\"", original)); };
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut off before looking for '-', so a hyphen inside it is not taken as the
  // start of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return bad();
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Pre-release identifiers may contain '-' themselves, since only the first dash splits.
      // Numeric identifiers must not have leading zeros.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return bad();
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return bad();
  auto major = number(parts[0]);
  auto minor = number(parts[1]);
  auto patch = number(parts[2]);
  if (!major || !minor || !patch) return bad();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tandrel::webview
