// What the window layer puts around the program's own pages, for the interface's browser tests:
// the security policy header it sends with index.html of the embedded interface, and the bridge
// script it injects into each window. Printed as one JSON object:
//   {"policy": "...", "bridge": {"main": "...", "settings": "...", "overlay": "..."}}
#include <iostream>

#include <nlohmann/json.hpp>

#include "webview/app_context.hpp"
#include "webview/asset_lookup.hpp"
#include "webview/bridge_script.hpp"
#include "webview/ui_assets.hpp"

int main() {
  using namespace tandrel::webview;
  AppContext context = build_app_context(ui_assets());
  AssetResponse page = serve_asset(context.assets, "/index.html", context.csp);
  if (page.status != 200 || !page.content_security_policy) {
    std::cerr << "page env: the embedded interface has no index.html\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["policy"] = *page.content_security_policy;
  for (const auto& window : context.windows) out["bridge"][window.label] = bridge_script(window.label);
  std::cout << out.dump() << "\n";
  return 0;
}
