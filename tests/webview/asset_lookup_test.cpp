/*
 * Checks the embedded-asset layer. find_asset falls back from an exact match to a .html file, then
 * a folder index, then the /index.html shell, and content_type_for picks a type from the
 * extension. serve_asset answers with decompressed bytes and a status, and attaches the security
 * policy only to HTML. The expected script hash is computed here from the fixture page.
 */
#include "webview/asset_lookup.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fixture_assets.hpp"
#include "webview/app_context.hpp"

namespace tandrel::webview {
namespace {

// Reads a fixture from the source tree. A file that cannot be opened gives an empty string, so a
// wrong name shows up as a content mismatch.
std::string fixture_file(const std::string& name) {
  std::ifstream in(std::string(TANDREL_SOURCE_DIR) + "/tests/webview/fixture/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The policy source the engine expects for the fixture page's one inline script.
std::string inline_script_source() {
  std::string html = fixture_file("index.html");
  // The script is the text between the first bare <script> tag and the next </script>; 8 is the
  // length of "<script>".
  auto open = html.find("<script>");
  auto close = html.find("</script>", open);
  std::string script = html.substr(open + 8, close - open - 8);
  // GLib returns the SHA-256 digest as hex text, while a policy hash is base64 of the raw 32
  // bytes. The loop therefore turns each pair of hex digits back into one byte.
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, script.c_str(), static_cast<gssize>(script.size()));
  std::string digest;
  for (std::size_t i = 0; hex[i] != '\0'; i += 2) {
    digest.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  g_free(hex);
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(digest.data()), digest.size());
  // The base64 text is wrapped as 'sha256-…' in single quotes, the form a hash source takes in a
  // policy.
  std::string source = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return source;
}

TEST(AssetLookup, FallsBackThroughHtmlAndIndexToTheShell) {
  struct Case {
    const char* request;
    const char* served;
  };
  // Routes such as /settings, unknown paths, /app (no app.html) and /_app/ (no index inside it)
  // all get the shell. Files that exist are served as they are.
  for (const auto& c :
       {Case{"/", "/index.html"}, Case{"/index.html", "/index.html"}, Case{"/settings", "/index.html"},
        Case{"/overlay", "/index.html"}, Case{"/no/such/page", "/index.html"}, Case{"/app.js", "/app.js"},
        Case{"/app", "/index.html"}, Case{"/_app/version.json", "/_app/version.json"}, Case{"/_app/", "/index.html"},
        Case{"/logo.svg", "/logo.svg"}}) {
    const EmbeddedAsset* asset = find_asset(test::fixture_assets(), c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

TEST(AssetLookup, PrefersTheHtmlFileThenTheFolderIndexOverTheShell) {
  // Only /index.html carries script hashes. The bodies are empty because only the lookup is under
  // test.
  static constexpr std::string_view kHashes[] = {"x"};
  const EmbeddedAsset table[] = {
      {"/index.html", "", 0, kHashes},
      {"/about.html", "", 0, {}},
      {"/docs/index.html", "", 0, {}},
  };
  EXPECT_EQ(find_asset(table, "/about")->path, "/about.html");
  EXPECT_EQ(find_asset(table, "/docs")->path, "/docs/index.html");
  // A trailing slash is handled like the bare folder name, so both reach docs/index.html.
  EXPECT_EQ(find_asset(table, "/docs/")->path, "/docs/index.html");
  // The table slice skips /index.html, so an unmatched path has no shell to fall back on and gives
  // null.
  EXPECT_EQ(find_asset(AssetTable(table + 1, 2), "/missing"), nullptr);
}

TEST(AssetLookup, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const auto& c :
       {Case{"/index.html", "text/html"}, Case{"/_app/immutable/entry/start.js", "text/javascript"},
        Case{"/a.css", "text/css"}, Case{"/_app/version.json", "application/json"}, Case{"/favicon.png", "image/png"},
        Case{"/tandrel.svg", "image/svg+xml"}, Case{"/font.woff2", "font/woff2"},
        Case{"/no_extension", "application/octet-stream"}, Case{"/dir.d/file", "application/octet-stream"}}) {
    // The type follows the file name's extension. /dir.d/file has a dot only in its folder, so it
    // gets the octet-stream default.
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

TEST(AssetServing, AnswersDecompressedBytesWithThePolicyOnlyOnHtml) {
  const AppContext context = build_app_context(test::fixture_assets());
  // /settings is served from the shell, so the body is index.html, decompressed byte for byte.
  auto page = serve_asset(context.assets, "/settings", context.csp);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.body, fixture_file("index.html"));
  ASSERT_TRUE(page.content_security_policy);
  // The policy keeps the directives from the context in order and appends the inline script's hash
  // to script-src only.
  EXPECT_EQ(*page.content_security_policy, "default-src 'self'; script-src 'self' " + inline_script_source() +
                                               "; style-src 'self' 'unsafe-inline'; img-src 'self'; connect-src 'self' "
                                               "https://releases.tandrel.app");

  auto script = serve_asset(context.assets, "/app.js", context.csp);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.body, fixture_file("app.js"));
  // A non-HTML response carries no policy at all.
  EXPECT_FALSE(script.content_security_policy);
}

TEST(AssetServing, CorruptOrMissingAssetsAreErrorsNotPages) {
  // The bytes are not valid brotli, so decompression fails and the result is a 500 error. No
  // broken page is served, and no policy is attached even though the path is HTML.
  const EmbeddedAsset corrupt[] = {{"/index.html", "not brotli", 20, {}}};
  auto broken = serve_asset(corrupt, "/", CspSources{});
  EXPECT_EQ(broken.status, 500);
  EXPECT_FALSE(broken.content_security_policy);

  // With no shell in the table, a route that matches nothing gives 404.
  const EmbeddedAsset no_shell[] = {{"/app.js", "", 0, {}}};
  auto missing = serve_asset(no_shell, "/settings", CspSources{});
  EXPECT_EQ(missing.status, 404);
}

}  // namespace
}  // namespace tandrel::webview
