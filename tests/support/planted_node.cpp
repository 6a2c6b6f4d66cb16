/*
 * Plants a non-regular filesystem node of one Kind at a path, then checks that it is unchanged and
 * carried no data. For read FIFOs, sockets and terminals the constructor keeps the opened end in
 * end_, plus the terminal's other side in slave_. untouched checks the node type with lstat and,
 * for kinds that hold an end, tries a nonblocking one-byte read. Failures throw runtime_error
 * naming the kind through what().
 */
#include "support/planted_node.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tandrel::test {
namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can change
// errno.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("cannot plant " + what + ": " + std::strerror(errno));
}

mode_t type_at(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a planted symlink reports S_IFLNK; a missing path gives 0.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

}  // namespace

PlantedNode::PlantedNode(Kind kind, fs::path path) : kind_(kind), path_(std::move(path)) {
  switch (kind_) {
    case Kind::fifo:
      check(::mkfifo(path_.c_str(), 0600) == 0, what());
      break;
    case Kind::read_fifo:
    case Kind::link_to_read_fifo: {
      // The linked kind keeps its FIFO beside the path, so "out.log" links to "out.log.fifo".
      const fs::path fifo = kind_ == Kind::read_fifo ? path_ : fs::path(path_.string() + ".fifo");
      check(::mkfifo(fifo.c_str(), 0600) == 0, what());
      // O_NONBLOCK keeps this open from waiting for a writer, and the held read end lets a
      // writer's later open succeed.
      end_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      check(end_ >= 0, what());
      if (kind_ == Kind::link_to_read_fifo) fs::create_symlink(fifo, path_);
      break;
    }
    case Kind::folder:
      fs::create_directory(path_);
      break;
    case Kind::socket: {
      end_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // sun_path also needs room for the terminating NUL, hence strictly less than its size.
      check(end_ >= 0 && path_.string().size() < sizeof address.sun_path, what());
      std::strcpy(address.sun_path, path_.c_str());
      check(::bind(end_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, what());
      check(::listen(end_, 1) == 0, what());
      break;
    }
    case Kind::link_to_terminal: {
      end_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      check(end_ >= 0 && ::grantpt(end_) == 0 && ::unlockpt(end_) == 0, what());
      const char* name = ::ptsname(end_);
      check(name != nullptr, what());
      slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      check(slave_ >= 0, what());
      // The link targets the pts device path that ptsname returned.
      fs::create_symlink(name, path_);
      break;
    }
  }
}

PlantedNode::~PlantedNode() {
  if (end_ >= 0) ::close(end_);
  if (slave_ >= 0) ::close(slave_);
}

const char* PlantedNode::what() const {
  switch (kind_) {
    case Kind::fifo: return "a FIFO nobody reads";
    case Kind::read_fifo: return "a FIFO being read";
    case Kind::link_to_read_fifo: return "a link to a FIFO being read";
    case Kind::folder: return "a folder";
    case Kind::socket: return "a socket";
    case Kind::link_to_terminal: return "a link to a terminal";
  }
  return "?";
}

bool PlantedNode::untouched() const {
  switch (kind_) {
    case Kind::fifo:
      return type_at(path_) == S_IFIFO;
    case Kind::folder: {
      std::error_code ec;
      // With an error_code, is_empty reports false on failure instead of throwing.
      return type_at(path_) == S_IFDIR && fs::is_empty(path_, ec);
    }
    case Kind::socket:
      return type_at(path_) == S_IFSOCK;
    case Kind::read_fifo:
    case Kind::link_to_read_fifo:
    case Kind::link_to_terminal: {
      // Planted links must still be links, so a link replaced by a regular file fails even if its
      // target is intact.
      const mode_t planted = kind_ == Kind::read_fifo ? S_IFIFO : S_IFLNK;
      char byte = 0;
      // Nothing waiting: no writer left (0) or none that wrote (EAGAIN).
      return type_at(path_) == planted && ::read(end_, &byte, 1) <= 0;
    }
  }
  // Reached only for a value outside the enum.
  return false;
}

}  // namespace tandrel::test
