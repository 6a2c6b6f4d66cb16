// Build-time asset embedder: compresses every file of a folder with brotli into a generated C++
// source that defines an asset table, and records the SHA-256 hash of every inline script of the
// HTML files so the page policy can admit exactly those scripts.
//
//   tandrel_embed_assets <folder> <output.cpp> <qualified function name>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string path;  // absolute URL path, "/index.html"
  std::string compressed;
  std::size_t size = 0;
  std::vector<std::string> script_hashes;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(out_size);
  return out;
}

std::string sha256_base64(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out(b64);
  g_free(b64);
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The text of every <script> element without a src attribute, exactly as it stands in the file:
// that is what the engine hashes when it checks the policy.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string attributes = low.substr(pos + 7, tag_end - pos - 7);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool external = false;
    for (std::size_t at = attributes.find("src"); at != std::string::npos; at = attributes.find("src", at + 3)) {
      bool starts_word = at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1]));
      std::size_t after = attributes.find_first_not_of(" \t\r\n", at + 3);
      if (starts_word && after != std::string::npos && attributes[after] == '=') external = true;
    }
    if (!external) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return scripts;
}

// A C++ string literal with every byte as a three-digit octal escape, so no escape can swallow
// the next character.
void write_literal(std::ostream& out, const std::string& bytes) {
  out << "\n    \"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 40 == 0) out << "\"\n    \"";
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(bytes[i]));
    out << buf;
  }
  out << "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tandrel_embed_assets <folder> <output.cpp> <qualified function name>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path output = argv[2];
  const std::string function = argv[3];
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::cerr << "tandrel_embed_assets: not a folder: " << folder << "\n";
    return 1;
  }

  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    Asset asset;
    asset.path = "/" + fs::relative(entry.path(), folder).generic_string();
    std::string data = read_file(entry.path());
    asset.size = data.size();
    asset.compressed = compress(data);
    if (asset.compressed.empty() && !data.empty()) {
      std::cerr << "tandrel_embed_assets: compression failed for " << entry.path() << "\n";
      return 1;
    }
    if (entry.path().extension() == ".html") {
      for (const auto& script : inline_scripts(data)) asset.script_hashes.push_back(sha256_base64(script));
    }
    assets.push_back(std::move(asset));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });

  std::size_t split = function.rfind("::");
  std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  std::string name = split == std::string::npos ? function : function.substr(split + 2);

  std::ostringstream out;
  out << "// Generated by tandrel_embed_assets from " << folder.filename().string() << "; do not edit.\n"
      << "#include <string_view>\n\n#include \"webview/asset_table.hpp\"\n\n"
      << "namespace {\nusing namespace std::string_view_literals;\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "constexpr std::string_view kData" << i << "{";
    write_literal(out, assets[i].compressed);
    out << ", " << assets[i].compressed.size() << "};\n";
    if (!assets[i].script_hashes.empty()) {
      out << "constexpr std::string_view kHashes" << i << "[] = {";
      for (const auto& hash : assets[i].script_hashes) out << "\"" << hash << "\"sv, ";
      out << "};\n";
    }
  }
  out << "constexpr tandrel::webview::EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {\"" << assets[i].path << "\"sv, kData" << i << ", " << assets[i].size << ", ";
    if (assets[i].script_hashes.empty()) {
      out << "{}";
    } else {
      out << "kHashes" << i;
    }
    out << "},\n";
  }
  if (assets.empty()) out << "    {\"\"sv, {}, 0, {}},\n";
  out << "};\n}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "tandrel::webview::AssetTable " << name << "() {\n"
      << "  return tandrel::webview::AssetTable(kAssets, " << assets.size() << ");\n}\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";

  fs::create_directories(output.parent_path(), ec);
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << out.str();
    if (!file) {
      std::cerr << "tandrel_embed_assets: cannot write " << temp << "\n";
      return 1;
    }
  }
  fs::rename(temp, output, ec);
  if (ec) {
    std::cerr << "tandrel_embed_assets: cannot write " << output << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
