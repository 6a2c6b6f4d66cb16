#pragma once
// The files of an update package: a gzip-compressed tar archive holding one top folder
// (tandrel-<version>-linux-x86_64/) with the installation's tree below it (bin/tandrel,
// share/applications/..., share/icons/...). Read from memory, from the bytes whose signature
// was checked.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tandrel::webview {

inline constexpr const char* kPackageProgram = "bin/tandrel";

struct PackageFile {
  std::string path;  // relative to the installation prefix, e.g. "bin/tandrel"
  std::string bytes;
  unsigned mode = 0644;  // permission bits, 0755 at most
};

// Every regular file of the archive below its top folder. Refuses links, devices, absolute paths,
// "." and ".." components, entries outside the one top folder, and an archive without the program.
std::expected<std::vector<PackageFile>, std::string> read_update_package(std::span<const std::uint8_t> archive);

}  // namespace tandrel::webview
