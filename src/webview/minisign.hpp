#pragma once
// Verifying minisign signatures (Ed25519; the prehashed form signs the BLAKE2b-512 digest of the
// data, the legacy form the data itself) with libsodium.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tandrel::webview {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; "Ed" is the legacy form
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment
};

// A public key from the text of a minisign public-key file (comment line and key line), or from
// the key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The same from the Base64 text of such a file, the form the program's settings carry.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);

// A signature from the text of a minisign signature file (four lines).
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks the key id, the signature over `data` and the global signature over the trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

// Base64 (standard alphabet, padded) to bytes; an error for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The key id as minisign prints it (upper-case hex, most significant digit first, no leading zeros).
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace tandrel::webview
