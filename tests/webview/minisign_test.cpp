// Signatures made by the minisign tool with throwaway keys, checked by our verifier.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "support/temp_folder.hpp"
#include "webview/minisign.hpp"
#include "webview/support/update_fixture.hpp"

namespace tandrel::webview {
namespace {

using test::read_file;
using test::write_file;

// Views the string's bytes as the unsigned span the verifier takes, without copying them.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Minisign : public ::testing::Test {
 protected:
  // Each test gets two fresh key pairs in its own folder, plus a data.bin holding data to be
  // signed.
  void SetUp() override {
    auto made = test::make_minisign_keys(dir.path(), "ours");
    ASSERT_TRUE(made) << made.error();
    keys = *made;
    auto other = test::make_minisign_keys(dir.path(), "other");
    ASSERT_TRUE(other) << other.error();
    other_keys = *other;
    write_file(dir / "data.bin", data);
  }

  // Signs data.bin with the minisign tool and parses the result; on any failure it records a test
  // failure and returns an empty signature so the test can go on.
  MinisignSignature sign(const test::MinisignKeys& with, bool legacy) {
    auto text = test::minisign_sign(with, dir / "data.bin", legacy);
    EXPECT_TRUE(text) << (text ? "" : text.error());
    auto parsed = parse_minisign_signature(text.value_or(""));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed.value_or(MinisignSignature{});
  }

  MinisignPublicKey key(const test::MinisignKeys& of) {
    auto parsed = decode_minisign_public_key(of.public_base64);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed.value_or(MinisignPublicKey{});
  }

  test::TempFolder dir;
  test::MinisignKeys keys, other_keys;
  // 100013 bytes: 100000 'x' followed by 13 more.
  std::string data = std::string(100000, 'x') + "package bytes";
};

TEST_F(Minisign, PrehashedAndLegacySignaturesVerifyAndAnyChangeFails) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    MinisignSignature signature = sign(keys, legacy);
    // The -l flag passed for legacy makes minisign sign the data itself; without it the signature
    // covers a hash of the data.
    EXPECT_EQ(signature.prehashed, !legacy);
    EXPECT_EQ(signature.trusted_comment, "test package");
    EXPECT_TRUE(verify_minisign(key(keys), signature, bytes(data)));

    std::string flipped = data;
    // Flips the lowest bit of byte 50006, which lies inside the 'x' run.
    flipped[flipped.size() / 2] ^= 0x01;
    auto refused = verify_minisign(key(keys), signature, bytes(flipped));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The signature does not match the data");

    // The trusted comment is covered by the global signature, so changing only the comment fails
    // even though the data is intact.
    MinisignSignature forged_comment = signature;
    forged_comment.trusted_comment = "another package";
    refused = verify_minisign(key(keys), forged_comment, bytes(data));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The signature's trusted comment does not match its global signature");
  }
}

TEST_F(Minisign, ASignatureOfAnotherKeyIsRefusedByItsKeyId) {
  MinisignSignature signature = sign(other_keys, false);
  auto refused = verify_minisign(key(keys), signature, bytes(data));
  ASSERT_FALSE(refused);
  // The key id in the signature is checked against the key's id, and the error names our key's id
  // as key_id_text writes it.
  EXPECT_NE(refused.error().find("not with the configured key " + key_id_text(key(keys).key_id)), std::string::npos)
      << refused.error();
  // The same key id with another key's bytes: the signature itself fails.
  MinisignPublicKey impostor = key(other_keys);
  // Same id, other key bytes: the id check passes, so only the cryptographic check can refuse.
  impostor.key_id = key(keys).key_id;
  signature = sign(keys, false);
  EXPECT_FALSE(verify_minisign(impostor, signature, bytes(data)));
}

TEST_F(Minisign, KeyFileTextKeyLineAndTheProgramsKeyAgree) {
  auto from_file = parse_minisign_public_key(read_file(keys.public_file));
  ASSERT_TRUE(from_file);
  const std::string text = read_file(keys.public_file);
  // Dropping the first line leaves the bare key line, which must parse on its own.
  auto from_line = parse_minisign_public_key(text.substr(text.find('\n') + 1));
  ASSERT_TRUE(from_line);
  EXPECT_EQ(from_file->key, key(keys).key);
  EXPECT_EQ(from_line->key_id, key(keys).key_id);
  // The comment line names the key id as minisign prints it.
  EXPECT_NE(text.find(key_id_text(key(keys).key_id)), std::string::npos) << text;
}

// A key id whose highest digit is zero is printed by minisign without it (one key in sixteen).
TEST(MinisignText, KeyIdsAreWrittenWithoutLeadingZeros) {
  // The id is printed from its last byte to its first in uppercase hex: the first case reads
  // 0D875C50DE371DD3 and then loses its leading zero.
  const std::pair<std::array<std::uint8_t, 8>, std::string> cases[] = {
      {{0xD3, 0x1D, 0x37, 0xDE, 0x50, 0x5C, 0x87, 0x0D}, "D875C50DE371DD3"},
      {{0xD3, 0x1D, 0x37, 0xDE, 0x50, 0x5C, 0x87, 0xAD}, "AD875C50DE371DD3"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
  };
  for (const auto& [key_id, text] : cases) EXPECT_EQ(key_id_text(key_id), text);
}

TEST(MinisignText, MalformedKeysAndSignaturesAreErrors) {
  // Refused: no text, a comment with no key line, a key line that is not base64, one far too
  // short, and three lines without the comment prefix.
  for (const char* text : {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n",
                           "untrusted comment: x\nRWQ=\n", "a\nb\nc\n"}) {
    EXPECT_FALSE(parse_minisign_public_key(text)) << text;
  }
  EXPECT_FALSE(decode_minisign_public_key("%%%"));
  const std::string line74 =
      "RUQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  // 88 base64 characters with two padding signs give 64 bytes, the length of a global signature;
  // the AAAA used below is too short.
  const std::string global = std::string(86, 'A') + "==";
  EXPECT_TRUE(parse_minisign_signature("untrusted comment: a\n" + line74 + "\ntrusted comment: b\n" + global + "\n"));
  // Refused: no text, no trusted comment, a wrong prefix on its line, a signature line far shorter
  // than line74, and a global signature that is too short.
  for (const std::string& text : {std::string(), "untrusted comment: a\n" + line74 + "\n",
                                  "untrusted comment: a\n" + line74 + "\nnot trusted: b\n" + global + "\n",
                                  "untrusted comment: a\nRWQ=\ntrusted comment: b\n" + global + "\n",
                                  "untrusted comment: a\n" + line74 + "\ntrusted comment: b\nAAAA\n"}) {
    EXPECT_FALSE(parse_minisign_signature(text)) << text;
  }
}

}  // namespace
}  // namespace tandrel::webview
