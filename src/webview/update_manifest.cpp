/*
 * Parses the manifest JSON without exceptions and builds an UpdateOffer only when the offered
 * version is newer than the running one. The version is compared before the platform entry is
 * looked at. The package URL must be https and the signature must decode from Base64 to non-empty
 * bytes before the offer is returned.
 */
#include "webview/update_manifest.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "webview/minisign.hpp"
#include "webview/semantic_version.hpp"

namespace tandrel::webview {

namespace {

using Json = nlohmann::json;

std::string optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key or a value that is not a string gives empty text, which callers treat as absent.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view text,
                                                                            std::string_view current_version,
                                                                            std::string_view platform) {
  // allow_exceptions is false, so malformed text yields a discarded value instead of throwing.
  Json manifest = Json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return std::unexpected("The update manifest is not a JSON object");
  auto version_field = manifest.find("version");
  if (version_field == manifest.end() || !version_field->is_string()) {
    return std::unexpected("The update manifest has no version");
  }
  auto offered = parse_semantic_version(version_field->get<std::string>());
  if (!offered) return std::unexpected(fmt::format("The update manifest's version: {}", offered.error()));
  auto current = parse_semantic_version(current_version);
  if (!current) return std::unexpected(fmt::format("The program's version: {}", current.error()));
  // Only a newer version is an update, whatever the manifest offers.
  if (*offered <= *current) return std::optional<UpdateOffer>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return std::unexpected("The update manifest has no platforms");
  }
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return std::unexpected(fmt::format("The update manifest has no package for {}", platform));
  }
  UpdateOffer offer;
  offer.version = version_field->get<std::string>();
  // The offer keeps the version without a leading v, so "v1.4.0" becomes "1.4.0".
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  offer.current_version = std::string(current_version);
  offer.notes = optional_text(manifest, "notes");
  offer.pub_date = optional_text(manifest, "pub_date");
  offer.url = optional_text(*entry, "url");
  if (!is_https_url(offer.url)) {
    return std::unexpected(fmt::format("The update package URL is not https: \"{}\"", offer.url));
  }
  auto signature = decode_base64(optional_text(*entry, "signature"));
  // A missing signature decodes from empty text; an empty result is refused as well as text that
  // is not Base64.
  if (!signature || signature->empty()) return std::unexpected("The update package's signature is not Base64 text");
  offer.signature = std::move(*signature);
  return offer;
}

}  // namespace tandrel::webview
