#pragma once
// Answers a request of the interface's scheme from the embedded assets.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview/asset_table.hpp"
#include "webview/csp.hpp"

namespace tandrel::webview {

// The entry for a request path: the path itself, then with ".html", then with "/index.html",
// then "/index.html", so routes of the single-page interface get its shell.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The content type that follows the path's extension.
std::string_view content_type_for(std::string_view path);

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML only
};

AssetResponse serve_asset(AssetTable table, std::string_view path, const CspSources& policy);

}  // namespace tandrel::webview
