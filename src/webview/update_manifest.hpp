#pragma once
// The update manifest: a static JSON document naming the newest version and, per platform, the
// package's URL and its minisign signature:
//   {"version": "1.4.0", "notes": "...", "pub_date": "2026-12-16T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../tandrel-1.4.0-linux-x86_64.tar.gz",
//                                   "signature": "<Base64 of the .minisig file>"}}}
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::webview {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;      // empty when the manifest has none
  std::string pub_date;   // likewise
  std::string url;        // https only
  std::string signature;  // the signature file's text, decoded from Base64
};

// The update the manifest offers to a program of `current_version` on `platform`; nullopt when
// its version is not newer. A malformed manifest, a missing platform entry or a package URL that
// is not https is an error.
std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(
    std::string_view text, std::string_view current_version, std::string_view platform = kUpdatePlatform);

// True for an absolute https URL (the scheme compared without regard to case).
bool is_https_url(std::string_view url);

}  // namespace tandrel::webview
