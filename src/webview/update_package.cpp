/*
 * Unpacks a gzip-compressed tar archive held in memory into PackageFiles using libarchive. Each
 * entry name is split into components, and empty, "." and ".." parts and absolute names are
 * refused. Every entry must sit under the top folder of the first entry, and that folder is
 * stripped from the stored path. Only regular files without a hardlink are kept, within limits of
 * 1000 files and 1 GiB in total. The archive must contain the program.
 */
#include "webview/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tandrel::webview {

namespace {

constexpr std::size_t kMaxFiles = 1000;
// This is 1 << 30 bytes, summed over every file.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;

// The path's components, or nothing when one of them is empty, "." or "..".
std::optional<std::vector<std::string_view>> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    // An empty part also catches a doubled slash, as in "top//bin".
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    // A folder entry ends with a slash.
    if (path.empty()) break;
  }
  // An empty entry name gives no parts and is refused.
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace

std::expected<std::vector<PackageFile>, std::string> read_update_package(std::span<const std::uint8_t> bytes) {
  // The unique_ptr frees the reader on every return below.
  std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  if (!reader) return std::unexpected("Cannot read the update package");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(fmt::format("The update package is not a tar.gz archive: {}",
                                       archive_error_string(reader.get()) ? archive_error_string(reader.get()) : ""));
  }
  std::vector<PackageFile> files;
  std::string top;
  std::uint64_t unpacked = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return std::unexpected(fmt::format("The update package is damaged: {}", archive_error_string(reader.get())));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    // An absolute name is refused whatever components would make of it.
    auto parts = name.starts_with('/') ? std::nullopt : components(name);
    if (!parts) return std::unexpected(fmt::format("The update package holds an unsafe path: \"{}\"", name));
    // The first entry, even a folder, fixes the top folder for the rest.
    if (top.empty()) top = std::string((*parts)[0]);
    if ((*parts)[0] != top) {
      return std::unexpected(fmt::format("The update package holds \"{}\" outside its folder {}", name, top));
    }
    const auto type = archive_entry_filetype(entry);
    // Folder entries are checked against the top folder but not kept.
    if (type == AE_IFDIR) continue;
    // A hardlink entry can report a regular type, so it is refused separately.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected(fmt::format("The update package holds \"{}\", which is not a plain file", name));
    }
    // A file directly in the top folder, such as "top/readme", would have no path below the
    // prefix.
    if (parts->size() < 2)
      return std::unexpected(fmt::format("The update package holds \"{}\" outside a folder", name));
    // The count is checked before adding, so at most 1000 files are kept.
    if (files.size() == kMaxFiles) return std::unexpected("The update package holds too many files");

    PackageFile file;
    for (std::size_t i = 1; i < parts->size(); ++i) {
      if (i > 1) file.path += '/';
      file.path += (*parts)[i];
    }
    // Two entries may only differ after the top folder is stripped, and both would write the same
    // target.
    if (std::any_of(files.begin(), files.end(), [&](const PackageFile& f) { return f.path == file.path; })) {
      return std::unexpected(fmt::format("The update package holds \"{}\" twice", name));
    }
    // Only the owner's execute bit counts: 0750 becomes 0755 and 0600 becomes 0644, so no write
    // bits for group or others pass through.
    file.mode = (archive_entry_perm(entry) & 0100) != 0 ? 0755 : 0644;
    const auto size = archive_entry_size(entry);
    // The total is checked before adding. For example, 600 MiB already read plus a 500 MiB entry
    // is refused.
    if (size < 0 || unpacked + static_cast<std::uint64_t>(size) > kMaxUnpackedBytes) {
      return std::unexpected("The update package unpacks to more than 1 GiB");
    }
    unpacked += static_cast<std::uint64_t>(size);
    file.bytes.resize(static_cast<std::size_t>(size));
    for (std::size_t done = 0; done < file.bytes.size();) {
      la_ssize_t read = archive_read_data(reader.get(), file.bytes.data() + done, file.bytes.size() - done);
      // A read of zero before the declared size is reached means the archive ends early.
      if (read <= 0) return std::unexpected(fmt::format("The update package is damaged at \"{}\"", name));
      done += static_cast<std::size_t>(read);
    }
    files.push_back(std::move(file));
  }
  if (std::none_of(files.begin(), files.end(), [](const PackageFile& f) { return f.path == kPackageProgram; })) {
    return std::unexpected(fmt::format("The update package holds no {}", kPackageProgram));
  }
  return files;
}

}  // namespace tandrel::webview
