/*
 * Parses minisign public-key and signature files and checks a signature against data with
 * libsodium. Both parsers split the text into lines, drop trailing blank lines, Base64-decode the
 * payload lines and copy fixed byte ranges into the header's arrays. verify_minisign then needs
 * three things: matching key ids, an Ed25519 signature over the data or over its digest, and a
 * global signature over the signature plus the trusted comment.
 */
#include "webview/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace tandrel::webview {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Runs sodium_init once per process, even when the first calls come from several threads at once,
// and caches whether it returned a non-negative value.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// Splits on '\n' and drops one trailing '\r'. "a\n\n" gives "a" and "", which is why the callers
// trim trailing empty lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The view must hold at least N bytes; every caller slices it to exactly N first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("The cryptography library failed to start");
  // Leaves room for three bytes per four characters, plus slack. A 56-character key line gets 45
  // bytes, which are trimmed to the decoded length below.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder stops at the first character it cannot use instead of
  // failing. The position check is what rejects that trailing text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("Invalid Base64 text");
  }
  bytes.resize(length);
  return bytes;
}

// Reads the bytes as little-endian, so {0x34, 0x12, 0, 0, 0, 0, 0, 0} prints "1234".
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::uint64_t number = 0;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) number = (number << 8) | *it;
  return fmt::format("{:X}", number);
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // A leading untrusted comment line is dropped, and exactly one key line must remain.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected("Invalid public key: expected a comment line and a key line");
  auto bytes = decode_base64(lines[0]);
  // A key line holds a 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte key at
  // offset 10, 42 bytes in all.
  if (!bytes || bytes->size() != 42) return std::unexpected("Invalid public key: malformed key line");
  if (bytes->substr(0, 2) != "Ed") return std::unexpected("Invalid public key: unknown signature algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected("Invalid public key: not Base64 text");
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("Invalid signature: expected four lines with an untrusted and a trusted comment");
  }
  auto signature_bytes = decode_base64(lines[1]);
  // Same layout as a key line, but with a 64-byte signature at offset 10: 2 + 8 + 64 = 74 bytes.
  if (!signature_bytes || signature_bytes->size() != 74) return std::unexpected("Invalid signature: malformed line");
  auto global_bytes = decode_base64(lines[3]);
  if (!global_bytes || global_bytes->size() != 64) {
    return std::unexpected("Invalid signature: malformed global signature");
  }
  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected("Invalid signature: unknown signature algorithm");
  }
  copy_bytes(signature.key_id, std::string_view(*signature_bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*signature_bytes).substr(10, 64));
  // Only the text after the prefix is kept, because those bytes are what the global signature
  // covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(signature.global_signature, *global_bytes);
  return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected("The cryptography library failed to start");
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("The signature was made with key {}, not with the configured key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  int verified = -1;
  if (signature.prehashed) {
    // In the prehashed form the signed message is the 64-byte unkeyed BLAKE2b digest of the data
    // (crypto_generichash at its maximum length, with no key).
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return std::unexpected("The signature does not match the data");
  // The signature bytes come first, then the comment text, with no separator. An edited comment
  // fails here even if the data check passed.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return std::unexpected("The signature's trusted comment does not match its global signature");
  }
  return {};
}

}  // namespace tandrel::webview
