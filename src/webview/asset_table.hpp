#pragma once
// The interface's files as the build embeds them: brotli-compressed bytes keyed by URL path.
#include <cstddef>
#include <span>
#include <string_view>

namespace tandrel::webview {

struct EmbeddedAsset {
  std::string_view path;                            // "/index.html"
  std::string_view brotli;                          // the file compressed with brotli
  std::size_t size;                                 // the file's length once decompressed
  std::span<const std::string_view> script_hashes;  // base64 SHA-256 of each inline script
};

using AssetTable = std::span<const EmbeddedAsset>;

}  // namespace tandrel::webview
