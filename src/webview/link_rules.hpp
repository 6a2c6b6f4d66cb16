#pragma once
// What a window does with a navigation: only our own pages load; some links go to the system's
// default application; everything else is dropped.
#include <string>
#include <string_view>

namespace tandrel::webview {

enum class NavigationAction { Load, OpenExternally, Ignore };

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;     // the link targets a new window
  bool ctrl_or_shift = false;  // clicked with Ctrl or Shift held
};

// `own_origin` is "tandrel://localhost"; `dev_origin` is the development server's origin in
// debug builds, empty otherwise.
NavigationAction decide_navigation(const NavigationRequest& request, std::string_view own_origin,
                                   std::string_view dev_origin);

// "scheme://host[:port]" of an absolute URL; empty when it has none.
std::string origin_of(std::string_view uri);

}  // namespace tandrel::webview
