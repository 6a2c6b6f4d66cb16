// The updater against a loopback HTTPS server whose certificate comes from a CA made for the test,
// trusted only through the updater's settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "webview/support/update_fixture.hpp"
#include "webview/updater.hpp"

namespace tandrel::webview {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::read_file;
using test::write_file;

const std::string kOldProgram = "#!/bin/sh\necho old\n";

// Each test gets its own server, a configured and a foreign key pair, and an installation under a
// temporary prefix holding the old program and desktop entry.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = test::UpdateServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    // "release" is the configured key; "other" signs packages that must be refused.
    auto made = test::make_minisign_keys(keys_dir.path(), "release");
    ASSERT_TRUE(made) << made.error();
    keys = *made;
    auto other = test::make_minisign_keys(keys_dir.path(), "other");
    ASSERT_TRUE(other) << other.error();
    other_keys = *other;

    // An installation as `make install` leaves it.
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/applications");
    // expect_untouched compares against exactly these contents.
    write_file(prefix / "bin/tandrel", kOldProgram);
    write_file(prefix / "share/applications/tandrel.desktop", "[Desktop Entry]\nExec=old\n");
  }

  // Publishes a package of `version` (a stand-in program) signed with `signer` as the release
  // script signs it, and its manifest offering `offered` (by default the package's version).
  void publish(const std::string& version, const test::MinisignKeys& signer, const std::string& url_path,
               bool legacy = false, const std::string& offered = {}) {
    // The top folder carries the version, matching the file name that the signature's trusted
    // comment gives.
    const std::string top = "tandrel-" + version + "-linux-x86_64/";
    package = test::make_tar_gz({
        {top + "bin/tandrel", "#!/bin/sh\necho " + version + "\n" + std::string(300000, '#') + "\n", 0755},
        {top + "share/applications/tandrel.desktop", "[Desktop Entry]\nName=Tandrel\nExec=tandrel\n", 0644},
        {top + "share/icons/hicolor/32x32/apps/tandrel.png", "png " + version, 0644},
    });
    // The archive is kept in `package` so tests can compare its size and damage its bytes.
    write_file(server->root() / "package.tar.gz", package);
    // The trusted comment names the package file; the updater checks that name against the offered
    // version.
    auto signature = test::minisign_sign(signer, server->root() / "package.tar.gz", legacy,
                                         "tandrel-" + version + "-linux-x86_64.tar.gz");
    ASSERT_TRUE(signature) << signature.error();
    // A non-empty `offered` lets the manifest claim a version other than the package's.
    publish_manifest(offered.empty() ? version : offered, url_path, *signature);
  }

  void publish_manifest(const std::string& version, const std::string& url, const std::string& signature) {
    // The manifest carries the signature file's text in Base64.
    const std::string encoded = test::base64(signature);
    nlohmann::json manifest{{"version", version},
                            {"notes", "notes"},
                            {"pub_date", "2026-12-16T10:00:00Z"},
                            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", encoded}}}}}};
    write_file(server->root() / "latest.json", manifest.dump());
  }

  UpdaterSettings settings() const {
    // The current version 1.3.3 makes every published 1.4.0 newer; the CA file is what lets the
    // test server's certificate be trusted.
    return UpdaterSettings{.endpoint = server->url("latest.json"),
                           .pubkey = keys.public_base64,
                           .current_version = "1.3.3",
                           .extra_ca = server->ca_file(),
                           .install_prefix = prefix.path()};
  }

  // Checks, then downloads and installs; the events as text ("Started 1234", "Progress", "Finished").
  std::expected<void, std::string> update(Updater& updater, std::vector<std::string>* events = nullptr) {
    // check() must come first: without an offer, download_and_install only returns "No update is
    // available".
    auto offer = updater.check();
    if (!offer) return std::unexpected("check: " + offer.error());
    if (!*offer) return std::unexpected("check: no update");
    std::uint64_t received = 0;
    std::vector<std::string> seen;
    // Progress is only summed, so a full download yields "Started N" and "Finished N" with N the
    // archive size.
    DownloadEvents handlers{
        .started =
            [&](std::optional<std::uint64_t> length) {
              seen.push_back("Started " + (length ? std::to_string(*length) : std::string("?")));
            },
        .progress = [&](std::size_t chunk) { received += chunk; },
        .finished = [&] { seen.push_back("Finished " + std::to_string(received)); },
    };
    auto done = updater.download_and_install(handlers);
    // Events are handed back on failure too, which lets the cut-download test see a lone
    // "Started".
    if (events) *events = seen;
    return done;
  }

  // Untouched means the two old files, no icons folder, and no ".update-" leftover anywhere.
  void expect_untouched() {
    EXPECT_EQ(read_file(prefix / "bin/tandrel"), kOldProgram);
    EXPECT_EQ(read_file(prefix / "share/applications/tandrel.desktop"), "[Desktop Entry]\nExec=old\n");
    EXPECT_FALSE(fs::exists(prefix / "share/icons"));
    for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
    }
  }

  // A fresh server for each test, so request counts start at zero.
  std::unique_ptr<test::UpdateServer> server;
  test::TempFolder keys_dir;
  test::TempFolder prefix;
  test::MinisignKeys keys, other_keys;
  std::string package;
};

TEST_F(UpdaterTest, AGoodPackageReplacesTheInstalledFilesWithProgressReported) {
  // Both passes share one server and prefix; the second publishes another version so that its
  // files differ from the first install's.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    const std::string version = legacy ? "1.5.0" : "1.4.0";
    publish(version, keys, server->url("package.tar.gz"), legacy);
    Updater updater(settings());
    std::vector<std::string> events;
    auto done = update(updater, &events);
    ASSERT_TRUE(done) << done.error();
    const std::string size = std::to_string(package.size());
    // Sound behaviour: what is installed are the bytes that were verified, fetched once.
    EXPECT_EQ(server->requests_for("/package.tar.gz"), legacy ? 2 : 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + size, "Finished " + size}));
    EXPECT_TRUE(read_file(prefix / "bin/tandrel").starts_with("#!/bin/sh\necho " + version + "\n"));
    EXPECT_EQ(read_file(prefix / "share/icons/hicolor/32x32/apps/tandrel.png"), "png " + version);
    // The packaged desktop entry is installed naming this installation's program.
    EXPECT_EQ(read_file(prefix / "share/applications/tandrel.desktop"),
              "[Desktop Entry]\nName=Tandrel\nExec=" + (prefix / "bin/tandrel").string() + "\n");
  }
}

TEST_F(UpdaterTest, ARedirectToHttpsIsFollowed) {
  // The to-https/ path answers with a redirect that stays on https.
  publish("1.4.0", keys, server->url("to-https/package.tar.gz"));
  Updater updater(settings());
  auto done = update(updater);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(read_file(prefix / "bin/tandrel").starts_with("#!/bin/sh\necho 1.4.0\n"));
}

TEST_F(UpdaterTest, AFlippedByteOrAnotherKeysSignatureInstallsNothing) {
  publish("1.4.0", keys, server->url("package.tar.gz"));
  std::string flipped = package;
  // Flipping one bit in the middle makes the served bytes differ from the signed ones.
  flipped[flipped.size() / 2] ^= 0x01;
  write_file(server->root() / "package.tar.gz", flipped);
  Updater updater(settings());
  auto refused = update(updater);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("signature verification failed"), std::string::npos) << refused.error();
  expect_untouched();

  // Republishing signs with the foreign key; the error then names the key rather than the data.
  publish("1.4.0", other_keys, server->url("package.tar.gz"));
  Updater other(settings());
  refused = update(other);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not with the configured key"), std::string::npos) << refused.error();
  expect_untouched();
}

// Sound behaviour: the signature's trusted comment names the package, so its version; an older,
// genuinely signed package offered as a newer version is refused and nothing is written.
TEST_F(UpdaterTest, SoundBehaviourASignedPackageOfAnotherVersionIsRefused) {
  // The manifest offers 1.4.0, so check passes; only the trusted comment shows the package to be
  // 1.3.0.
  publish("1.3.0", keys, server->url("package.tar.gz"), false, "1.4.0");
  Updater updater(settings());
  auto refused = update(updater);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Update signature verification failed: the signed package is \"tandrel-1.3.0-linux-x86_64.tar.gz\", "
            "not version 1.4.0");
  expect_untouched();

  // Only the exact name counts.
  for (const char* comment :
       {"test package", "tandrel-1.4.0-linux-x86_64.tar.gz ", "file:tandrel-1.4.0-linux-x86_64.tar.gz",
        "tandrel-1.4.0-linux-aarch64.tar.gz", "tandrel-1.4.0.1-linux-x86_64.tar.gz"}) {
    // The package on the server is still 1.3.0's; only its signature's comment changes.
    auto signature = test::minisign_sign(keys, server->root() / "package.tar.gz", false, comment);
    ASSERT_TRUE(signature) << signature.error();
    publish_manifest("1.4.0", server->url("package.tar.gz"), *signature);
    Updater other(settings());
    refused = update(other);
    ASSERT_FALSE(refused) << comment;
    EXPECT_NE(refused.error().find("not version 1.4.0"), std::string::npos) << refused.error();
    expect_untouched();
  }
}

// Sound behaviour: an older or equal version is no update even when offered, so nothing is
// downloaded or written.
TEST_F(UpdaterTest, SoundBehaviourAnOlderOrEqualVersionIsRefused) {
  // 1.3.3 equals the current version and 1.2.0 is older.
  for (const char* version : {"1.3.3", "1.2.0"}) {
    publish(version, keys, server->url("package.tar.gz"));
    Updater updater(settings());
    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
    // Empty handlers suffice, as no download starts.
    auto refused = updater.download_and_install({});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No update is available");
    expect_untouched();
  }
}

// Sound behaviour: https only, for the manifest, the package and every redirect.
TEST_F(UpdaterTest, SoundBehaviourHttpUrlsAndRedirectsAreRefused) {
  // An http package URL is refused by check, before any download.
  publish("1.4.0", keys, "http://127.0.0.1:" + std::to_string(server->port()) + "/package.tar.gz");
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_FALSE(offer);
  EXPECT_NE(offer.error().find("not https"), std::string::npos) << offer.error();
  expect_untouched();

  // Here the manifest is fine and the package request over https is redirected to http.
  publish("1.4.0", keys, server->url("to-http/package.tar.gz"));
  Updater redirected(settings());
  auto refused = update(redirected);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Refused a redirect"), std::string::npos) << refused.error();
  expect_untouched();

  UpdaterSettings plain = settings();
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server->port()) + "/latest.json";
  // An http endpoint fails on the manifest fetch itself.
  EXPECT_FALSE(Updater(plain).check());
  plain.endpoint = server->url("to-http/latest.json");
  auto manifest_redirect = Updater(plain).check();
  ASSERT_FALSE(manifest_redirect);
  EXPECT_NE(manifest_redirect.error().find("Refused a redirect"), std::string::npos) << manifest_redirect.error();
}

TEST_F(UpdaterTest, AServerThatStopsMidDownloadLeavesTheProgramUntouched) {
  // The cut/ path stops sending part way through the body.
  publish("1.4.0", keys, server->url("cut/package.tar.gz"));
  Updater updater(settings());
  std::vector<std::string> events;
  auto refused = update(updater, &events);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("failed"), std::string::npos) << refused.error();
  // Started carries the full announced length; Finished never comes.
  EXPECT_EQ(events, std::vector<std::string>{"Started " + std::to_string(package.size())});
  expect_untouched();
}

// Sound behaviour: the test CA is trusted only where the settings name it, and the settings take
// it from the environment only in the tests' builds.
TEST_F(UpdaterTest, SoundBehaviourTheTestCaIsTrustedOnlyWhereTheSettingsNameIt) {
  publish("1.4.0", keys, server->url("package.tar.gz"));
  UpdaterSettings system_only = settings();
  // Without the extra CA only the system's roots are used, and they do not include the test CA.
  system_only.extra_ca.reset();
  auto refused = Updater(system_only).check();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  // The variable reaches the settings only in the tests' builds.
  test::ScopedEnv ca(kUpdateTestCaVariable, server->ca_file().string());
  test::ScopedEnv test_key(kUpdateTestKeyVariable, "test key");
  test::ScopedEnv endpoint(kUpdateEndpointVariable, server->url("latest.json"));
  // The endpoint variable overrides the configured endpoint in every build, while the CA and key
  // variables take effect only where test_ca_variable_honoured() is true.
  UpdaterSettings from_env = updater_settings(UpdaterConfig{{"https://elsewhere.test/latest.json"}, "key"}, "1.3.3");
  EXPECT_EQ(from_env.endpoint, server->url("latest.json"));
  EXPECT_EQ(from_env.extra_ca.has_value(), test_ca_variable_honoured());
  EXPECT_EQ(from_env.pubkey, test_ca_variable_honoured() ? "test key" : "key");
}

TEST_F(UpdaterTest, AProgramThatIsNotInstalledIsNotUpdated) {
  publish("1.4.0", keys, server->url("package.tar.gz"));
  UpdaterSettings build_tree = settings();
  build_tree.install_prefix.reset();
  // With no install prefix the update is refused as not supported and nothing is written.
  auto refused = update(*std::make_unique<Updater>(build_tree));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not supported for this installation"), std::string::npos) << refused.error();
  expect_untouched();
}

}  // namespace
}  // namespace tandrel::webview
