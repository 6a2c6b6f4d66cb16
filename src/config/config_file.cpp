#include "config/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "config/strict_json.hpp"
#include "log/log.hpp"
#include "util/paths.hpp"
#include "util/quoted_text.hpp"
#include "util/utf8.hpp"

namespace tandrel::config {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tandrel_app_lib::bridge::config";
constexpr std::string_view kFileName = "config.json";

// Guards the override, the remembered unusable file and every save.
std::mutex g_mutex;
std::optional<fs::path> g_path_override;
std::optional<fs::path> g_unusable_file;

struct Migration {
  std::string_view code;
  std::string_view old_action;
  std::string_view new_action;
};

// The shift levers once sent the fine steps directly; they now have actions of their own.
constexpr std::array<Migration, 4> kMigrations = {{
    {"00000002", "fine_up", "left_shift_1"},
    {"00000001", "fine_down", "left_shift_2"},
    {"00020000", "fine_up", "right_shift_1"},
    {"00010000", "fine_down", "right_shift_2"},
}};

std::string os_error_text(int error) { return std::system_category().message(error); }

std::string quoted_path(const fs::path& path) { return util::quoted_debug(path.string()); }

// The whole file, or nothing when it cannot be read as a file; `error` receives errno.
std::optional<std::string> read_file(const fs::path& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::nullopt;
  }
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 16384> buffer{};
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// A file the user may care about is there but could not be used: keep it until a save would
// replace it, and say why. Missing files and folders hold nothing to lose.
std::optional<ConfigLoadProblem> unusable(const fs::path& path, int read_error, std::string reason) {
  if (read_error == ENOENT || read_error == ENOTDIR || read_error == EISDIR) return std::nullopt;
  std::lock_guard lock(g_mutex);
  g_unusable_file = path.lexically_normal();
  return ConfigLoadProblem{path, std::move(reason)};
}

std::string read_error_text(int error) {
  return error == EILSEQ ? std::string("the text is not valid UTF-8") : os_error_text(error);
}

// Keys the file lacks take their default; nested values are taken as they stand.
void fill_absent_keys(nlohmann::json& document) {
  if (!document.is_object()) return;
  static const std::vector<std::string> keys = [] {
    const auto defaults = AppConfig{}.to_json_value();
    std::vector<std::string> names;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) names.push_back(it.key());
    return names;
  }();
  // A file written by us has every key; the default record is built only when one is missing.
  if (std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return document.contains(key); })) return;
  const auto defaults = AppConfig{}.to_json_value();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    if (!document.contains(it.key())) document[it.key()] = nlohmann::json(it.value());
  }
}

void migrate_bindings(nlohmann::json& document) {
  if (!document.is_object()) return;
  const auto profiles = document.find("profiles");
  if (profiles == document.end() || !profiles->is_object()) return;
  for (auto& profile : *profiles) {
    if (!profile.is_object()) continue;
    for (const auto& migration : kMigrations) {
      const auto binding = profile.find(migration.code);
      if (binding != profile.end() && binding->is_string() &&
          binding->get_ref<const std::string&>() == migration.old_action) {
        *binding = migration.new_action;
      }
    }
  }
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(now));
}

// Keeps the unusable file's bytes under a new name beside `path` before a save replaces it. A
// hard link keeps them without reading; a copy serves where links are refused. The caller holds
// g_mutex.
std::expected<void, std::string> keep_unusable_file(const fs::path& path, const fs::path& target) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // gone meanwhile: nothing to keep
  const std::string base = fmt::format("{}.invalid-{}", path.filename().string(), utc_stamp());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path copy = path.parent_path() / (attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
    const auto kept = [&] {
      LOG_WARN(kTarget, "Kept the unusable config file as {}", quoted_path(copy));
      return std::expected<void, std::string>{};
    };
    if (::link(target.c_str(), copy.c_str()) == 0) return kept();
    if (errno == EEXIST) continue;
    std::error_code ec;
    if (fs::copy_file(target, copy, fs::copy_options::none, ec)) return kept();
    if (ec == std::errc::file_exists) continue;
    return std::unexpected(
        fmt::format("cannot keep the unusable {} as {}: {}", quoted_path(path), quoted_path(copy), ec.message()));
  }
  return std::unexpected(fmt::format("cannot keep the unusable {}: too many kept copies", quoted_path(path)));
}

// Writes `text` to a temporary file beside `target`, flushes it and renames it over `target`.
// Returns errno, 0 on success.
int replace_file(const fs::path& target, std::string_view text) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path temporary = folder / fmt::format(".{}.tmp-{}", target.filename().string(), ::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int error = 0;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd, existing.st_mode & 07777);  // keep the mode the user gave the file
  }
  for (std::size_t written = 0; written < text.size() && error == 0;) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    written += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // Make the rename itself durable.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    (void)::fsync(folder_fd);
    ::close(folder_fd);
  }
  return 0;
}

// A config.json that is a link (kept with the user's other settings) is written through, not
// replaced by a plain file.
fs::path resolve_link(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  auto resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

fs::path config_path_in(const ConfigLocations& locations) {
  if (locations.executable && locations.executable->has_parent_path()) {
    const fs::path beside = locations.executable->parent_path() / kFileName;
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside;
  }
  if (locations.roaming_dir) return *locations.roaming_dir / "Tandrel" / kFileName;
  if (locations.temp_dir) return *locations.temp_dir / "tandrel" / kFileName;
  return {};
}

fs::path config_path() {
  {
    std::lock_guard lock(g_mutex);
    if (g_path_override) return *g_path_override;
  }
  ConfigLocations locations{util::executable_path(), util::roaming_data_dir(), std::nullopt};
  if (!locations.roaming_dir) locations.temp_dir = util::private_temp_dir();
  return config_path_in(locations);
}

void set_config_path_override(std::optional<fs::path> path) {
  std::lock_guard lock(g_mutex);
  g_path_override = std::move(path);
}

LoadedConfig load_config_from(const fs::path& path) {
  int read_error = 0;
  auto text = read_file(path, read_error);
  if (text && !util::is_valid_utf8(*text)) {
    read_error = EILSEQ;
    text.reset();
  }
  if (!text) {
    LOG_INFO(kTarget, "No config at {}, using defaults", quoted_path(path));
    return {AppConfig{}, unusable(path, read_error, read_error_text(read_error))};
  }
  auto document = parse_strict_json(*text);
  if (!document) {
    LOG_WARN(kTarget, "Bad config JSON: {}, using defaults", document.error());
    return {AppConfig{}, unusable(path, 0, std::move(document.error()))};
  }
  fill_absent_keys(*document);
  migrate_bindings(*document);
  auto config = AppConfig::from_json(*document);
  if (!config) {
    LOG_WARN(kTarget, "Config deserialization failed: {}, using defaults", config.error());
    return {AppConfig{}, unusable(path, 0, std::move(config.error()))};
  }
  config->sanitize();
  return {std::move(*config), std::nullopt};
}

std::expected<void, std::string> save_config_to(const AppConfig& config, const fs::path& path) {
  std::lock_guard lock(g_mutex);
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("mkdir failed: {}", ec.message()));
  }
  auto text = config.to_pretty_json();
  if (!text) return std::unexpected(fmt::format("serialize: {}", text.error()));
  if (path.empty()) return std::unexpected(fmt::format("write failed: {}", os_error_text(ENOENT)));

  const fs::path target = resolve_link(path);
  if (g_unusable_file && *g_unusable_file == path.lexically_normal()) {
    if (auto kept = keep_unusable_file(path, target); !kept) {
      return std::unexpected(fmt::format("write failed: {}", kept.error()));
    }
    g_unusable_file.reset();
  }
  if (const int error = replace_file(target, *text); error != 0) {
    return std::unexpected(fmt::format("write failed: {}", os_error_text(error)));
  }
  LOG_INFO(kTarget, "Config saved to {}", quoted_path(path));
  return {};
}

LoadedConfig AppConfig::load() { return load_config_from(config_path()); }

std::expected<void, std::string> AppConfig::save() const { return save_config_to(*this, config_path()); }

}  // namespace tandrel::config
