/*
 * Ties the update steps together. updater_settings derives the endpoint, key, version and
 * installation prefix from the configuration and the environment. Updater::check fetches and
 * parses the manifest and stores the offer under the mutex. download_and_install copies that offer
 * and refuses to run twice at once. It then downloads the package, checks the minisign signature
 * and that the trusted comment names the offered version, unpacks the archive, adjusts the desktop
 * entry and installs. The single downloaded buffer flows through verification, unpacking and
 * installation.
 */
#include "webview/updater.hpp"

#include <chrono>
#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "log/log.hpp"
#include "util/installation.hpp"
#include "util/paths.hpp"
#include "webview/desktop_entry.hpp"
#include "webview/https_get.hpp"
#include "webview/minisign.hpp"
#include "webview/update_install.hpp"
#include "webview/update_package.hpp"

namespace tandrel::webview {

namespace {

constexpr const char* kTarget = "tandrel_app_lib::updater";
// 1 MiB is the most manifest text read.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so TANDREL_UPDATE_ENDPOINT="" keeps the configured
  // endpoint.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The release script signs every package with its file name as the trusted comment, which the
// global signature covers. Only that ties the signed bytes to a version: without this check a
// manifest could offer an older, genuinely signed package as the newer version.
std::expected<void, std::string> check_signed_version(const MinisignSignature& signature, const std::string& version) {
  // For version 1.4.0 this expects "tandrel-1.4.0-linux-x86_64.tar.gz".
  const std::string expected = fmt::format("tandrel-{}-{}.tar.gz", version, kUpdatePlatform);
  if (signature.trusted_comment == expected) return {};
  return std::unexpected(
      fmt::format("the signed package is \"{}\", not version {}", signature.trusted_comment, version));
}

}  // namespace

// The answer is fixed at build time.
bool test_ca_variable_honoured() {
#ifdef TANDREL_UPDATER_TEST_CA
  return true;
#else
  return false;
#endif
}

UpdaterSettings updater_settings(const UpdaterConfig& config, const std::string& version) {
  UpdaterSettings settings;
  // Only the first configured endpoint is used; with none, check reports an error.
  settings.endpoint = config.endpoints.empty() ? std::string() : config.endpoints.front();
  if (auto endpoint = env_text(kUpdateEndpointVariable)) settings.endpoint = *endpoint;
  settings.pubkey = config.pubkey;
  settings.current_version = version;
#ifdef TANDREL_UPDATER_TEST_CA
  if (auto ca = env_text(kUpdateTestCaVariable)) {
    LOG_WARN(kTarget, "Trusting the test CA in {} for updates", *ca);
    settings.extra_ca = *ca;
  }
  if (auto key = env_text(kUpdateTestKeyVariable)) {
    LOG_WARN(kTarget, "Verifying updates with the test key from {}", kUpdateTestKeyVariable);
    settings.pubkey = *key;
  }
#endif
  // An update replaces <prefix>/bin/tandrel: a program installed under another name is left alone.
  if (auto exe = util::executable_path(); exe && exe->filename() == "tandrel") {
    // Left empty for any other program name, and download_and_install then refuses to install.
    settings.install_prefix = util::installation_prefix(*exe);
  }
  return settings;
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() {
  if (settings_.endpoint.empty()) return std::unexpected("No update endpoint is configured");
  HttpsOptions options{.extra_ca = settings_.extra_ca, .max_bytes = kMaxManifestBytes};
  auto manifest = https_get(settings_.endpoint, options);
  if (!manifest) return std::unexpected(manifest.error());
  auto offer = read_update_manifest(*manifest, settings_.current_version);
  if (!offer) return std::unexpected(offer.error());
  // The lock covers only the stored offer. A failed check returns above and leaves the earlier
  // offer in place.
  std::lock_guard lock(mutex_);
  // A result with no newer version clears any earlier offer.
  offer_ = *offer;
  if (*offer) LOG_INFO(kTarget, "Update available: {} (running {})", (*offer)->version, settings_.current_version);
  return *offer;
}

std::expected<void, std::string> Updater::download_and_install(const DownloadEvents& events) {
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(mutex_);
    // The copy means a check running at the same time cannot change the offer during the install.
    offer = offer_;
  }
  if (!offer) return std::unexpected("No update is available");
  if (!settings_.install_prefix) {
    return std::unexpected(std::string("Update ") + kNotSupportedForInstallation + ": the program is not installed");
  }
  // Only the program's folder is checked here, before anything is downloaded;
  // install_package_files checks every file's folder again.
  if (auto writable = check_installation_writable(*settings_.install_prefix, {kPackageProgram}); !writable) {
    return std::unexpected(writable.error());
  }
  // exchange returns the earlier value, so a second call made while one is running sees true and
  // stops here.
  if (installing_.exchange(true)) return std::unexpected("An update is already being installed");
  // Done resets the flag on every return from here on.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};

  // The key and signature are parsed before the download, so a bad key fails without using the
  // network.
  auto key = decode_minisign_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(offer->signature);
  if (!signature) return std::unexpected(signature.error());

  LOG_INFO(kTarget, "Downloading update {} from {}", offer->version, offer->url);
  const auto start = std::chrono::steady_clock::now();
  HttpsOptions options{.extra_ca = settings_.extra_ca, .max_bytes = settings_.max_package_bytes};
  HttpsProgress progress{.started = events.started, .chunk = events.progress};
  auto package = https_get(offer->url, options, progress);
  if (!package) return std::unexpected(package.error());
  // finished fires once the whole body has arrived, before the signature is checked.
  if (events.finished) events.finished();
  const auto downloaded = std::chrono::steady_clock::now();

  // From here on only these bytes are used: verified, unpacked and installed without a second read.
  auto verified = verify_minisign(*key, *signature, bytes_of(*package));
  // The version is only compared once the signature has been verified.
  if (verified) verified = check_signed_version(*signature, offer->version);
  if (!verified) return std::unexpected("Update signature verification failed: " + verified.error());
  auto files = read_update_package(bytes_of(*package));
  if (!files) return std::unexpected(files.error());
  for (auto& file : *files) {
    // The packaged entry names the program without a folder; the installed one names it in full.
    if (file.path == kPackageDesktopEntry) {
      // install_prefix is set here, since the function returned earlier when it was not.
      file.bytes = desktop_entry_with_exec(file.bytes, *settings_.install_prefix / kPackageProgram);
    }
  }
  if (auto installed = install_package_files(*settings_.install_prefix, *files); !installed) {
    return std::unexpected(installed.error());
  }
  const auto end = std::chrono::steady_clock::now();
  using Ms = std::chrono::milliseconds;
  LOG_INFO(kTarget, "Update {} installed in {}: {} bytes downloaded in {} ms, verified and installed in {} ms",
           offer->version, settings_.install_prefix->string(), package->size(),
           std::chrono::duration_cast<Ms>(downloaded - start).count(),
           std::chrono::duration_cast<Ms>(end - downloaded).count());
  return {};
}

}  // namespace tandrel::webview
