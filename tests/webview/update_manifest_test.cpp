/*
 * Tests read_update_manifest, which turns manifest JSON and the running version into an error, an
 * empty result meaning no update, or an offer. manifest() builds a valid manifest for
 * linux-x86_64, and each test changes one thing in it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "webview/update_manifest.hpp"

namespace tandrel::webview {
namespace {

using Json = nlohmann::json;

// "untrusted comment: x\n..." in Base64: what the manifest carries is the signature file's text.
constexpr const char* kSignatureText = "untrusted comment: x\nline\ntrusted comment: y\nline\n";
constexpr const char* kSignatureBase64 = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKbGluZQp0cnVzdGVkIGNvbW1lbnQ6IHkKbGluZQo=";

Json manifest(const std::string& version, const std::string& url = "https://example.test/t.tar.gz") {
  return Json{{"version", version},
              {"notes", "Faster shifting"},
              {"pub_date", "2026-12-16T10:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", kSignatureBase64}}}}}};
}

TEST(UpdateManifest, ANewerVersionIsOfferedWithItsPackage) {
  // The leading "v" is dropped: the offer's version reads "1.4.0".
  auto offer = read_update_manifest(manifest("v1.4.0").dump(), "1.3.3");
  ASSERT_TRUE(offer) << offer.error();
  // The outer result says the manifest was read; the inner optional holds an offer only when its
  // version is newer.
  ASSERT_TRUE(offer->has_value());
  const UpdateOffer& update = **offer;
  EXPECT_EQ(update.version, "1.4.0");
  EXPECT_EQ(update.current_version, "1.3.3");
  EXPECT_EQ(update.notes, "Faster shifting");
  EXPECT_EQ(update.pub_date, "2026-12-16T10:00:00Z");
  EXPECT_EQ(update.url, "https://example.test/t.tar.gz");
  EXPECT_EQ(update.signature, kSignatureText);
}

// Sound behaviour: a version that is not newer is no update, whatever else the manifest says
// (even with a package URL that would be refused).
TEST(UpdateManifest, SoundBehaviourAnOlderOrEqualVersionIsNoUpdate) {
  // A prerelease or build suffix on 1.3.3 is not newer. These cases succeed despite an http URL,
  // so the version is compared before the URL is checked.
  for (const char* version : {"1.3.3", "v1.3.3", "1.3.2", "1.3.3-rc.1", "1.3.3+rebuild", "0.9.0"}) {
    auto offer = read_update_manifest(manifest(version, "http://example.test/t.tar.gz").dump(), "1.3.3");
    ASSERT_TRUE(offer) << version << ": " << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
}

// Sound behaviour: only an https package URL is accepted.
TEST(UpdateManifest, SoundBehaviourAPackageUrlThatIsNotHttpsIsRefused) {
  for (const char* url : {"http://example.test/t.tar.gz", "ftp://example.test/t.tar.gz", "file:///tmp/t.tar.gz",
                          "/t.tar.gz", "https://", ""}) {
    auto offer = read_update_manifest(manifest("1.4.0", url).dump(), "1.3.3");
    ASSERT_FALSE(offer) << url;
    EXPECT_NE(offer.error().find("not https"), std::string::npos) << offer.error();
  }
  // The scheme is matched without regard to case.
  EXPECT_TRUE(read_update_manifest(manifest("1.4.0", "HTTPS://example.test/t.tar.gz").dump(), "1.3.3"));
}

TEST(UpdateManifest, MalformedManifestsAreErrors) {
  Json no_platform = manifest("1.4.0");
  // Moving the entry under another platform key leaves no package for linux-x86_64.
  no_platform["platforms"].erase("linux-x86_64");
  no_platform["platforms"]["windows-x86_64"] = manifest("1.4.0")["platforms"]["linux-x86_64"];
  Json bad_signature = manifest("1.4.0");
  bad_signature["platforms"]["linux-x86_64"]["signature"] = "not base64!";
  // Each case pairs a text with a fragment of its expected error; "1.4" fails for having only two
  // parts.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "not a JSON object"},
      {"[]", "not a JSON object"},
      {R"({"platforms": {}})", "has no version"},
      {manifest("1.4").dump(), "Not a semantic version"},
      {no_platform.dump(), "no package for linux-x86_64"},
      {R"({"version": "1.4.0"})", "has no platforms"},
      {bad_signature.dump(), "signature is not Base64"},
  };
  for (const auto& [text, error] : cases) {
    auto offer = read_update_manifest(text, "1.3.3");
    ASSERT_FALSE(offer) << text;
    EXPECT_NE(offer.error().find(error), std::string::npos) << offer.error();
  }
}

}  // namespace
}  // namespace tandrel::webview
