#include "webview/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "log/log.hpp"
#include "util/paths.hpp"

namespace tandrel::webview {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "tandrel_app_lib::webview::single_instance";
constexpr std::size_t kMaxHandover = 1 << 20;

bool private_dir(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) {
    return std::unexpected("Instance socket path too long: " + path.string());
  }
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Sends our launch to the owner. The owner may still be starting, so a missing or refused socket
// is retried for a short while.
std::expected<void, std::string> hand_over(const fs::path& socket_path, const Handover& self) {
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  std::string error;
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      if (!peer_is_us(fd)) {
        ::close(fd);
        return std::unexpected("Instance socket belongs to another user");
      }
      std::string bytes = encode_handover(self);
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      char ack;
      (void)::recv(fd, &ack, 1, 0);  // the owner closes once it has read everything
      ::close(fd);
      if (sent == bytes.size()) return {};
      return std::unexpected("Instance socket closed early");
    }
    error = std::strerror(errno);
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("Cannot reach the running instance: " + error);
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string bytes = handover.cwd;
  bytes.push_back('\0');
  for (const auto& arg : handover.args) {
    bytes += arg;
    bytes.push_back('\0');
  }
  return bytes;
}

std::expected<Handover, std::string> decode_handover(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') return std::unexpected("Truncated handover");
  Handover handover;
  bool first = true;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    std::string part(bytes.substr(start, end - start));
    if (first) {
      handover.cwd = std::move(part);
      first = false;
    } else {
      handover.args.push_back(std::move(part));
    }
    start = end + 1;
  }
  return handover;
}

Handover current_launch() {
  Handover launch;
  std::error_code ec;
  launch.cwd = fs::current_path(ec).string();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!cmdline.empty() && cmdline.back() != '\0') cmdline.push_back('\0');
  if (auto decoded = decode_handover(cmdline)) launch.args = std::move(decoded->args);
  return launch;
}

std::optional<fs::path> instance_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    fs::path dir(runtime);
    if (dir.is_absolute() && private_dir(dir)) return dir;
  }
  return util::private_temp_dir();
}

struct InstanceGuard::Listener {
  int fd = -1;
  guint source = 0;
  InstanceGuard::Callback callback;

  ~Listener() {
    if (source != 0) g_source_remove(source);
    if (fd >= 0) ::close(fd);
  }

  static gboolean on_ready(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_us(peer)) {
      LOG_WARN(kTarget, "Refused a second-instance message from another user");
      ::close(peer);
      return G_SOURCE_CONTINUE;
    }
    // A peer of our own user that stalls holds the loop for a second at most.
    timeval timeout{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string bytes;
    char buf[4096];
    while (bytes.size() < kMaxHandover) {
      ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(peer);
    auto handover = decode_handover(bytes);
    if (!handover) {
      LOG_WARN(kTarget, "Ignored a second-instance message: {}", handover.error());
      return G_SOURCE_CONTINUE;
    }
    if (self->callback) self->callback(std::move(*handover));
    return G_SOURCE_CONTINUE;
  }
};

InstanceGuard::~InstanceGuard() { release(); }

void InstanceGuard::release() {
  listener_.reset();
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // closing drops the flock
    lock_fd_ = -1;
  }
}

std::expected<InstanceClaim, std::string> InstanceClaim::claim(std::string_view identifier, const fs::path& dir,
                                                               const Handover& self,
                                                               InstanceGuard::Callback on_second_instance) {
  const fs::path lock_path = dir / (std::string(identifier) + ".lock");
  const fs::path socket_path = dir / (std::string(identifier) + ".sock");
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    return std::unexpected(fmt::format("Cannot open {}: {}", lock_path.string(), std::strerror(errno)));
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) {
      return std::unexpected(fmt::format("Cannot lock {}: {}", lock_path.string(), std::strerror(err)));
    }
    auto sent = hand_over(socket_path, self);
    if (!sent) return std::unexpected(sent.error());
    return InstanceClaim{};
  }

  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->lock_fd_ = lock_fd;
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  // We hold the lock, so whatever socket is there was left by an owner that died.
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  auto listener = std::make_unique<InstanceGuard::Listener>();
  listener->fd = fd;
  listener->callback = std::move(on_second_instance);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 8) != 0) {
    return std::unexpected(fmt::format("Cannot listen on {}: {}", socket_path.string(), std::strerror(errno)));
  }
  listener->source = g_unix_fd_add(fd, G_IO_IN, &InstanceGuard::Listener::on_ready, listener.get());
  guard->listener_ = std::move(listener);
  return InstanceClaim{std::move(guard)};
}

}  // namespace tandrel::webview
