/*
 * Installs a package's files under a prefix in two phases. First each file is created under a
 * staging name beside its target, given the package's mode and synced. A failure in this phase
 * unlinks every staged file, so nothing that is installed changes. Then the staged files are
 * renamed over their targets in the same order, with the program last, and each folder touched is
 * synced. check_installation_writable runs before any writing, and leftovers of earlier cut-short
 * updates are removed just before each file is staged.
 */
#include "webview/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fmt/format.h>

namespace tandrel::webview {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

// The folder itself when it exists, else its nearest existing ancestor.
fs::path nearest_existing(fs::path dir) {
  std::error_code ec;
  while (!fs::exists(dir, ec) && dir.has_parent_path() && dir != dir.parent_path()) dir = dir.parent_path();
  return dir;
}

std::expected<void, std::string> write_synced(const fs::path& path, const PackageFile& file) {
  // O_EXCL refuses a name that already exists, so this never writes into an existing file. The
  // mode given here is still narrowed by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.mode);
  if (fd < 0) return std::unexpected(fmt::format("Cannot create {}: {}", path.string(), errno_text()));
  std::size_t done = 0;
  while (done < file.bytes.size()) {
    ssize_t n = ::write(fd, file.bytes.data() + done, file.bytes.size() - done);
    // An interrupted write is retried. A zero return is treated as a failure, which keeps the loop
    // from spinning forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string error = errno_text();
      ::close(fd);
      return std::unexpected(fmt::format("Cannot write {}: {}", path.string(), error));
    }
    done += static_cast<std::size_t>(n);
  }
  // The umask may have narrowed the mode; the package's bits are what the program needs.
  if (::fchmod(fd, file.mode) != 0 || ::fsync(fd) != 0) {
    std::string error = errno_text();
    ::close(fd);
    return std::unexpected(fmt::format("Cannot sync {}: {}", path.string(), error));
  }
  if (::close(fd) != 0) return std::unexpected(fmt::format("Cannot write {}: {}", path.string(), errno_text()));
  return {};
}

// The name a file is written under beside `target` before it is renamed over it.
fs::path staging_path(const fs::path& target) {
  // The process id keeps two installs from picking the same name; for bin/tandrel and pid 4242
  // this gives bin/.tandrel.update-4242.
  return target.parent_path() / fmt::format(".{}.update-{}", target.filename().string(), ::getpid());
}

// Removes what an update that was cut short (killed, power lost) left beside `target`: files
// named as staging_path() names them, whatever process wrote them.
void remove_leftovers(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".update-";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    // Only an all-digit suffix matches, so ".tandrel.update-" alone or ".tandrel.update-old" are
    // kept.
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    ::unlink(entry.path().c_str());
  }
}

// Failure to open the folder is ignored. The sync only makes the renames durable and cannot undo
// them.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> check_installation_writable(const fs::path& prefix,
                                                             const std::vector<std::string>& relative_paths) {
  std::set<fs::path> folders;
  // The set merges shared folders, so bin/tandrel and bin/helper check prefix/bin once.
  for (const auto& relative : relative_paths) folders.insert((prefix / relative).parent_path());
  for (const auto& folder : folders) {
    const fs::path existing = nearest_existing(folder);
    std::error_code ec;
    // Creating entries needs both write and search access. A folder that does not exist yet is
    // judged by the ancestor that would have to hold it.
    if (!fs::is_directory(existing, ec) || ::access(existing.c_str(), W_OK | X_OK) != 0) {
      return std::unexpected(
          fmt::format("Update {}: {} is not writable", kNotSupportedForInstallation, existing.string()));
    }
  }
  return {};
}

std::expected<void, std::string> install_package_files(const fs::path& prefix, const std::vector<PackageFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  if (auto writable = check_installation_writable(prefix, paths); !writable) return writable;

  // The program goes last: until it is replaced, a failure leaves a program that still runs.
  std::vector<const PackageFile*> order;
  for (const auto& file : files) {
    // The stable two-pass copy keeps the package's order for every other file and moves the
    // program to the end.
    if (file.path != kPackageProgram) order.push_back(&file);
  }
  for (const auto& file : files) {
    if (file.path == kPackageProgram) order.push_back(&file);
  }

  std::vector<std::pair<fs::path, fs::path>> staged;  // written file, its target
  // Unlinks every file staged so far. It is used only while staging, before any target has been
  // replaced.
  auto discard = [&staged] {
    for (const auto& [written, target] : staged) ::unlink(written.c_str());
  };
  for (const PackageFile* file : order) {
    const fs::path target = prefix / file->path;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      discard();
      return std::unexpected(fmt::format("Cannot create {}: {}", target.parent_path().string(), ec.message()));
    }
    // rename cannot put a file in place of a folder, so this is refused before anything is written
    // for it.
    if (fs::is_directory(target, ec)) {
      discard();
      return std::unexpected(fmt::format("Cannot replace {}: it is a folder", target.string()));
    }
    remove_leftovers(target);
    const fs::path written = staging_path(target);
    if (auto done = write_synced(written, *file); !done) {
      ::unlink(written.c_str());
      discard();
      return done;
    }
    staged.emplace_back(written, target);
  }

  std::set<fs::path> folders;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    const auto& [written, target] = staged[i];
    if (::rename(written.c_str(), target.c_str()) != 0) {
      std::string error = errno_text();
      // Files from i on are unlinked, including the one that failed. Targets renamed before i stay
      // replaced; since the program comes last, it is only replaced once every other file has
      // been.
      for (std::size_t j = i; j < staged.size(); ++j) ::unlink(staged[j].first.c_str());
      return std::unexpected(fmt::format("Cannot replace {}: {}", target.string(), error));
    }
    folders.insert(target.parent_path());
  }
  // This runs only after every rename has succeeded.
  for (const auto& folder : folders) sync_folder(folder);
  return {};
}

}  // namespace tandrel::webview
