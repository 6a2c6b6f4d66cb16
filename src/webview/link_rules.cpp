/*
 * Classifies navigations by comparing lowercased origins. Links meant for a new window, or clicked
 * with Ctrl or Shift held, never load in place and go out only for a few schemes. Any other
 * navigation loads only on an exact match with the own or development origin.
 */
#include "webview/link_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tandrel::webview {

namespace {

std::string lower_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto host_end = uri.find_first_of("/?#", scheme_end + 3);
  std::string origin = lower_scheme(uri) + std::string(uri.substr(scheme_end, host_end - scheme_end));
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

NavigationAction decide_navigation(const NavigationRequest& request, std::string_view own_origin,
                                   std::string_view dev_origin) {
  if (request.new_window || request.ctrl_or_shift) {
    static constexpr std::array<std::string_view, 4> kExternal{"http", "https", "mailto", "tel"};
    auto scheme = lower_scheme(request.uri);
    bool external = std::find(kExternal.begin(), kExternal.end(), scheme) != kExternal.end();
    // An http(s) URL without a host is not a link anyone meant to follow.
    if (external && (scheme == "http" || scheme == "https") && origin_of(request.uri).empty()) {
      external = false;
    }
    return external ? NavigationAction::OpenExternally : NavigationAction::Ignore;
  }
  auto origin = origin_of(request.uri);
  // An empty dev_origin matches nothing, so a URI with no origin can never load.
  if (!origin.empty() && (origin == own_origin || (!dev_origin.empty() && origin == dev_origin))) {
    return NavigationAction::Load;
  }
  return NavigationAction::Ignore;
}

}  // namespace tandrel::webview
