/*
 * Opens a path without blocking, checks through the open descriptor that it is a regular file
 * within the caller's limit, then reads it whole in fixed chunks and checks the limit again as
 * bytes arrive. Every failure comes back as a FileReadError. Its kind sorts the failure, its
 * os_error keeps errno where the system gave one, and message() turns that into text.
 */
#include "util/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "util/scoped_fd.hpp"

namespace tandrel::util {

namespace {

// Builds the error half of the result; not_regular and too_large leave os_error at 0.
std::unexpected<FileReadError> failure(FileReadError::Kind kind, int os_error = 0) {
  return std::unexpected(FileReadError{kind, os_error});
}

}  // namespace

std::string FileReadError::message() const {
  switch (kind) {
    case Kind::not_regular: return "not a regular file";
    case Kind::too_large: return "the file is too large";
    case Kind::missing:
    case Kind::failed: break;
  }
  return std::system_category().message(os_error);
}

std::expected<std::string, FileReadError> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; it is refused below.
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    // ENOTDIR also counts as missing: some part of the path before the last is not a folder, so
    // the path names nothing.
    if (error == ENOENT || error == ENOTDIR) return failure(FileReadError::Kind::missing, error);
    return failure(FileReadError::Kind::failed, error);
  }
  struct stat st {};
  // The checks use fstat on the descriptor already open, so they describe exactly what is then
  // read, whatever the path comes to name later.
  if (::fstat(fd.get(), &st) != 0) return failure(FileReadError::Kind::failed, errno);
  if (!S_ISREG(st.st_mode)) return failure(FileReadError::Kind::not_regular);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return failure(FileReadError::Kind::too_large);
  }

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 16384> buffer{};
  // A file that grows while it is read is still cut off at the limit.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(FileReadError::Kind::failed, errno);
    }
    // The running total is checked because the size from fstat may no longer hold. With a limit of
    // 10 and 8 bytes kept, a 4-byte read gives 12 and the file is refused.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return failure(FileReadError::Kind::too_large);
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace tandrel::util
