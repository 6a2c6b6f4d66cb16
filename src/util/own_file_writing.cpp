#include "util/own_file_writing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tandrel::util {

int open_own_file(const char* path, int flags) {
  // O_NONBLOCK: a FIFO opens at once, or fails when nobody reads it, instead of waiting for a
  // reader; O_NOCTTY: a terminal linked here never becomes the process's own.
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // A regular file ignores the flag; dropped all the same so the descriptor is a plain one.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool replace_own_file(const char* path, std::string_view text) {
  const int fd = open_own_file(path, O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text.empty();
}

}  // namespace tandrel::util
