#pragma once
// The numeric parts of a version text, for interfaces that take numbers (WebDriver's
// application information).
#include <string_view>

namespace tandrel::webview {

struct VersionNumbers {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  bool operator==(const VersionNumbers&) const = default;
};

// "1.3.3" → {1, 3, 3}. A missing or non-numeric part reads as 0, and whatever follows the third
// part ("-beta.2") is left out.
VersionNumbers version_numbers(std::string_view text);

}  // namespace tandrel::webview
