#include "config/config_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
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
#include "util/small_file.hpp"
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

// A real config.json is a few KiB; anything larger is not one of ours.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// A file the user may care about is there but could not be used: keep it until a save would
// replace it, and say why. A missing file holds nothing to lose.
std::optional<ConfigLoadProblem> unusable(const fs::path& path, std::string reason) {
  std::lock_guard lock(g_mutex);
  g_unusable_file = path.lexically_normal();
  return ConfigLoadProblem{path, std::move(reason)};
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

// Keeps the unusable file beside `path` under a new name before a save replaces it. A regular file
// keeps its bytes through a hard link (no reading), or a copy where links are refused; anything
// else in its place (a folder, a FIFO, a link to a device) is moved aside whole, untouched. The
// caller holds g_mutex.
std::expected<void, std::string> keep_unusable_file(const fs::path& path, const fs::path& target) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // gone meanwhile: nothing to keep
  const bool move_aside = target == path && !S_ISREG(st.st_mode);
  const std::string base = fmt::format("{}.invalid-{}", path.filename().string(), utc_stamp());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path copy = path.parent_path() / (attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
    const auto kept = [&] {
      LOG_WARN(kTarget, "Kept the unusable config file as {}", quoted_path(copy));
      return std::expected<void, std::string>{};
    };
    if (move_aside) {
      if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) return kept();
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("cannot keep the unusable {} as {}: {}", quoted_path(path), quoted_path(copy),
                                         os_error_text(errno)));
    }
    if (::link(target.c_str(), copy.c_str()) == 0) return kept();
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return {};  // the file behind the link went meanwhile: nothing to keep
    std::error_code ec;
    if (fs::copy_file(target, copy, fs::copy_options::none, ec)) return kept();
    if (ec == std::errc::file_exists) continue;
    return std::unexpected(
        fmt::format("cannot keep the unusable {} as {}: {}", quoted_path(path), quoted_path(copy), ec.message()));
  }
  return std::unexpected(fmt::format("cannot keep the unusable {}: too many kept copies", quoted_path(path)));
}

// The name a save writes under beside `target` before renaming it over `target`.
fs::path temporary_path(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return folder / fmt::format(".{}.tmp-{}", target.filename().string(), ::getpid());
}

// True when the writer named by a temporary file's suffix can no longer be writing it: this
// process (whose own saves are serialized) or one that has ended. A second launch loads the file
// while the first may be saving, so a live process's temporary file is left alone.
bool writer_gone(std::string_view digits) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return true;  // no process has it
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes what a save that was cut short (killed, power lost) left beside `target`: files named
// as temporary_path() names them, and nothing else. The caller holds g_mutex.
void remove_leftovers(const fs::path& target) {
  if (target.empty()) return;
  const fs::path folder = temporary_path(target).parent_path();
  const std::string prefix = fmt::format(".{}.tmp-", target.filename().string());
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (writer_gone(digits)) ::unlink(it->path().c_str());
  }
}

// Writes `text` to a temporary file beside `target`, flushes it and renames it over `target`.
// Returns errno, 0 on success.
int replace_file(const fs::path& target, std::string_view text) {
  const fs::path temporary = temporary_path(target);
  const fs::path folder = temporary.parent_path();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int error = 0;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // Keep the mode the user gave the file, but never lock its owner out: a file this program
    // cannot read would start every later run on the defaults.
    (void)::fchmod(fd, (existing.st_mode & 07777) | S_IRUSR | S_IWUSR);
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

// Links followed before a chain is taken for a loop, as many as the kernel follows.
constexpr int kMaxLinkHops = 40;

// The name at the end of the chain of links that starts at `link` when nothing of that name exists
// yet and the folder that would hold it does; nullopt for a loop, a missing folder or anything
// else. A relative link text is read from the folder of the link that holds it.
std::optional<fs::path> unmade_link_target(const fs::path& link) {
  fs::path current = link;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    const fs::path text = fs::read_symlink(current, ec);
    if (ec) return std::nullopt;
    current = text.is_absolute() ? text : current.parent_path() / text;
    struct stat st {};
    if (::lstat(current.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) continue;
      return std::nullopt;  // made meanwhile: not a link to a file not made yet
    }
    if (errno != ENOENT) return std::nullopt;
    const fs::path name = current.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const fs::path folder = fs::canonical(current.has_parent_path() ? current.parent_path() : fs::path("."), ec);
    if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
    return folder / name;
  }
  return std::nullopt;
}

// Where a save writes: through a link to a regular file (kept with the user's other settings) into
// that file, and through a link to a file not made yet into a new file there when its folder
// exists; otherwise the path itself, so a link to a folder, a device, into a missing folder or
// round in a loop is replaced, never written through.
fs::path write_target(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  struct stat pointed {};
  if (::stat(path.c_str(), &pointed) != 0) return errno == ENOENT ? unmade_link_target(path).value_or(path) : path;
  if (!S_ISREG(pointed.st_mode)) return path;
  std::error_code ec;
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
  {
    std::lock_guard lock(g_mutex);
    remove_leftovers(write_target(path));
  }
  auto text = util::read_small_file(path, kMaxConfigBytes);
  if (!text || !util::is_valid_utf8(*text)) {
    LOG_INFO(kTarget, "No config at {}, using defaults", quoted_path(path));
    if (text) return {AppConfig{}, unusable(path, "the text is not valid UTF-8")};
    if (text.error().kind == util::FileReadError::Kind::missing) return {AppConfig{}, std::nullopt};
    return {AppConfig{}, unusable(path, text.error().message())};
  }
  auto document = parse_strict_json(*text);
  if (!document) {
    LOG_WARN(kTarget, "Bad config JSON: {}, using defaults", document.error());
    return {AppConfig{}, unusable(path, std::move(document.error()))};
  }
  fill_absent_keys(*document);
  migrate_bindings(*document);
  auto config = AppConfig::from_json(*document);
  if (!config) {
    LOG_WARN(kTarget, "Config deserialization failed: {}, using defaults", config.error());
    return {AppConfig{}, unusable(path, std::move(config.error()))};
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

  const fs::path target = write_target(path);
  remove_leftovers(target);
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
