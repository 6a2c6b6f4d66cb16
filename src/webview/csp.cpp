/*
 * Joins the directives into one policy text in their given order, adding a quoted sha256 source
 * per hash after the sources of each script-src directive; for example, script-src 'self' with
 * hash abc gives "script-src 'self' 'sha256-abc'".
 */
#include "webview/csp.hpp"

namespace tandrel::webview {

std::string build_csp(const CspSources& sources, std::span<const std::string_view> script_hashes) {
  std::string policy;
  for (const auto& [directive, values] : sources.directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    for (const auto& value : values) {
      policy += ' ';
      policy += value;
    }
    if (directive == "script-src") {
      for (auto hash : script_hashes) {
        policy += " 'sha256-";
        policy += hash;
        policy += '\'';
      }
    }
  }
  return policy;
}

}  // namespace tandrel::webview
