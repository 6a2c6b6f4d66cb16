#pragma once
// The updater: checks the manifest, downloads the offered package, verifies its signature with the
// configured key and installs the verified bytes. Blocking calls: run them off the main thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "webview/app_context.hpp"
#include "webview/update_manifest.hpp"

namespace tandrel::webview {

inline constexpr const char* kUpdateEndpointVariable = "TANDREL_UPDATE_ENDPOINT";
// Honoured only by builds configured with TANDREL_UPDATER_TEST_CA (the tests' builds): a PEM file
// of a CA trusted besides the system's, and the Base64 public key of a throwaway signing key.
inline constexpr const char* kUpdateTestCaVariable = "TANDREL_UPDATE_TEST_CA";
inline constexpr const char* kUpdateTestKeyVariable = "TANDREL_UPDATE_TEST_PUBKEY";

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string current_version;
  std::optional<std::filesystem::path> extra_ca;
  // Where the running program is installed; nothing for a program run from its build folder.
  std::optional<std::filesystem::path> install_prefix;
  std::size_t max_package_bytes = std::size_t{256} << 20;
};

// The settings of the running program: the context's endpoint unless TANDREL_UPDATE_ENDPOINT names
// another, the context's key, the installation prefix of a program installed as <prefix>/bin/tandrel.
UpdaterSettings updater_settings(const UpdaterConfig& config, const std::string& version);

// True when this build reads kUpdateTestCaVariable and kUpdateTestKeyVariable.
bool test_ca_variable_honoured();

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // The newer version the manifest offers, or nothing; remembered for download_and_install().
  std::expected<std::optional<UpdateOffer>, std::string> check();

  // Downloads the offer of the last check, verifies it and installs it. Nothing is written
  // where the program is installed unless the signature checks.
  std::expected<void, std::string> download_and_install(const DownloadEvents& events);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
  std::atomic<bool> installing_{false};
};

}  // namespace tandrel::webview
