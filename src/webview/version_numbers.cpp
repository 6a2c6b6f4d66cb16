/*
 * Parses up to three dot-separated unsigned numbers from the front of a version text.
 */
#include "webview/version_numbers.hpp"

#include <charconv>

namespace tandrel::webview {

VersionNumbers version_numbers(std::string_view text) {
  VersionNumbers numbers;
  unsigned* parts[] = {&numbers.major, &numbers.minor, &numbers.micro};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (unsigned* part : parts) {
    auto [next, error] = std::from_chars(at, end, *part);
    if (error != std::errc()) {
      *part = 0;
      break;
    }
    // "1.3-rc" stops after 3 at '-', so micro stays 0.
    if (next == end || *next != '.') break;
    at = next + 1;
  }
  return numbers;
}

}  // namespace tandrel::webview
