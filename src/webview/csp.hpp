#pragma once
// The content-security policy sent with every interface page.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::webview {

// Directives in the order they are written, each with its sources.
struct CspSources {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
};

// The policy text, with one 'sha256-…' source per inline script hash added to script-src.
std::string build_csp(const CspSources& sources, std::span<const std::string_view> script_hashes);

}  // namespace tandrel::webview
