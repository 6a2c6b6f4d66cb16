#pragma once
// Reading a small file from a path someone else may have filled: only a regular file is read,
// opening never waits (a FIFO or a device in its place is refused, not opened for good), and a file
// larger than the caller's limit is refused before it is read.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace tandrel::util {

struct FileReadError {
  enum class Kind {
    missing,      // nothing of that name (or a folder on the way is no folder)
    not_regular,  // a folder, a FIFO, a socket or a device, or a link to one
    too_large,    // larger than the limit
    failed,       // any other failure of the system
  };
  Kind kind = Kind::failed;
  int os_error = 0;  // errno, for missing and failed

  // What the log and the rider are told.
  std::string message() const;
};

// The whole content of the regular file at `path` (links followed), at most `max_bytes` long.
std::expected<std::string, FileReadError> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tandrel::util
