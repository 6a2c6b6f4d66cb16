/*
 * Serves the embedded interface. find_asset maps a request path to a table entry, falling back to
 * the single-page shell. decompress_asset restores the entry's bytes. serve_asset wraps them with
 * a status, a content type taken from the file extension and, for HTML, a content security policy
 * built from the page's inline script hashes.
 */
#include "webview/asset_lookup.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace tandrel::webview {

namespace {

// Linear scan that returns the first entry whose path matches exactly, or nullptr.
const EmbeddedAsset* exact(AssetTable table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  std::string base(path);
  if (const auto* hit = exact(table, base)) return hit;
  if (const auto* hit = exact(table, base + ".html")) return hit;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are stripped first. "/docs/" therefore tries "/docs/index.html", and "/"
  // becomes empty and tries "/index.html".
  if (const auto* hit = exact(table, base + "/index.html")) return hit;
  // nullptr comes back only when the table has no /index.html.
  return exact(table, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // Only the last dot of the last path segment counts, and case matters. "/a.b/c" has no extension
  // and gives application/octet-stream. "x.tar.gz" finds .gz, which is not in the table, and
  // "X.PNG" matches nothing, so both give application/octet-stream too.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (suffix == ext) return type;
    }
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The output buffer is sized from the recorded length. Decoding fails if the stream does not fit
  // in it, and a shorter result is caught by comparing out_size.
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                        &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return std::unexpected("Corrupt embedded asset " + std::string(asset.path));
  }
  return out;
}

AssetResponse serve_asset(AssetTable table, std::string_view path, const CspSources& policy) {
  AssetResponse response;
  const EmbeddedAsset* asset = find_asset(table, path);
  if (asset == nullptr) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "Not Found";
    return response;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = body.error();
    return response;
  }
  response.content_type = content_type_for(asset->path);
  response.body = std::move(*body);
  // Also true for .htm files. The policy is attached only to pages, whose inline scripts the
  // hashes admit.
  if (response.content_type == "text/html") {
    response.content_security_policy = build_csp(policy, asset->script_hashes);
  }
  return response;
}

}  // namespace tandrel::webview
