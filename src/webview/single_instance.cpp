/*
 * Lets one process own an identifier and hands later launches to it. InstanceClaim::claim takes a
 * non-blocking flock on "<identifier>.lock". The winner gets an InstanceGuard whose Listener
 * accepts connections on "<identifier>.sock" from the GLib main context. A loser sends its working
 * directory and arguments there and gets a claim without a guard. Messages are NUL-terminated
 * strings, and the sender takes the owner closing the connection as its acknowledgement. The guard
 * owns the lock descriptor and the Listener, and release_for frees both for a successor, retaking
 * the lock if the successor fails.
 */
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
#include <list>
#include <thread>

#include "log/log.hpp"
#include "util/paths.hpp"

namespace tandrel::webview {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "tandrel_app_lib::webview::single_instance";
// Caps one peer's message at 1 MiB; reading stops once the next chunk would pass it.
constexpr std::size_t kMaxHandover = 1 << 20;
constexpr std::chrono::milliseconds kPeerLimit{2000};  // for a later launch to send its message

// Uses lstat so a symlink is not followed. The directory must be owned by us and have no group or
// other permission bits.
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

// SO_PEERCRED gives the uid of the process at the other end, and both sides refuse peers running
// as another user.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Sends our launch to the owner. The owner may still be starting, so a missing or refused socket
// is retried for a short while.
std::expected<void, std::string> hand_over(const fs::path& socket_path, const Handover& self,
                                           std::chrono::milliseconds answer_limit) {
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  std::string error;
  // Tries up to 50 connects 100 ms apart, about five seconds in all. This covers an owner that
  // holds the lock but has not yet bound its socket.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      if (!peer_is_us(fd)) {
        ::close(fd);
        return std::unexpected("Instance socket belongs to another user");
      }
      // The owner takes the message on its main loop; one that never gets to it must not hold this
      // launch forever.
      timeval limit{static_cast<time_t>(answer_limit.count() / 1000),
                    static_cast<suseconds_t>(answer_limit.count() % 1000 * 1000)};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string bytes = encode_handover(self);
      std::size_t sent = 0;
      bool timed_out = false;
      while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns an owner that closed early into an error instead of a SIGPIPE. A send
        // timeout ends the loop with timed_out set.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // The owner closes once it has read everything.
      if (!timed_out) {
        // Any result except a timeout ends the wait. With SO_RCVTIMEO set, a silent owner makes
        // recv fail with EAGAIN after answer_limit.
        char ack;
        ssize_t answer = -1;
        do {
          answer = ::recv(fd, &ack, 1, 0);
        } while (answer < 0 && errno == EINTR);
        timed_out = answer < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
      ::close(fd);
      if (timed_out) {
        return std::unexpected(fmt::format("The running instance did not answer within {} ms", answer_limit.count()));
      }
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

// Each string ends in NUL, cwd first: {"/home/u", {"a", "b"}} becomes "/home/u\0a\0b\0".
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
  // Because the last byte is NUL, every find below succeeds. Empty strings between NULs become
  // empty arguments.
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
  // A missing final NUL is added so decode_handover accepts the text. The first string, the
  // program name, lands in the decoded cwd and is discarded, so `args` holds only what follows it.
  // An empty cmdline leaves `args` empty.
  if (!cmdline.empty() && cmdline.back() != '\0') cmdline.push_back('\0');
  if (auto decoded = decode_handover(cmdline)) launch.args = std::move(decoded->args);
  return launch;
}

std::optional<fs::path> instance_dir() {
  // XDG_RUNTIME_DIR is used only when it is set, absolute and private per private_dir; otherwise
  // util::private_temp_dir decides.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    fs::path dir(runtime);
    if (dir.is_absolute() && private_dir(dir)) return dir;
  }
  return util::private_temp_dir();
}

// Accepts later launches on the main context and reads each one's message as it arrives, so a
// peer that sends slowly never holds the loop; one that has not finished within kPeerLimit is
// dropped.
struct InstanceGuard::Listener {
  // Represents one accepted connection: its fd watch, its deadline timer and the bytes read so
  // far. Destroying it removes whichever GLib sources are still registered and closes the socket,
  // which the sender reads as its acknowledgement.
  struct Peer {
    Listener* listener = nullptr;
    int fd = -1;
    guint source = 0;
    guint timer = 0;
    std::string bytes;

    ~Peer() {
      if (source != 0) g_source_remove(source);
      if (timer != 0) g_source_remove(timer);
      if (fd >= 0) ::close(fd);
    }
  };

  int fd = -1;
  guint source = 0;
  InstanceGuard::Callback callback;
  std::list<std::unique_ptr<Peer>> peers;

  ~Listener() {
    peers.clear();
    if (source != 0) g_source_remove(source);
    if (fd >= 0) ::close(fd);
  }

  // Forgets `peer` (closing it answers the launch) and returns what it sent.
  std::string drop(Peer* peer) {
    std::string bytes = std::move(peer->bytes);
    // This destroys the Peer, so `peer` dangles after this line; the bytes were moved out first.
    peers.remove_if([peer](const std::unique_ptr<Peer>& p) { return p.get() == peer; });
    return bytes;
  }

  static gboolean on_ready(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    // Accepted as non-blocking, so on_peer can read until EAGAIN and return to the loop instead of
    // waiting on a slow sender.
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_us(peer)) {
      LOG_WARN(kTarget, "Refused a second-instance message from another user");
      ::close(peer);
      return G_SOURCE_CONTINUE;
    }
    auto reading = std::make_unique<Peer>();
    reading->listener = self;
    reading->fd = peer;
    reading->source =
        g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer, reading.get());
    // Both sources get the same raw Peer pointer. Whichever finishes first drops the Peer, and its
    // destructor removes the other source.
    reading->timer = g_timeout_add(static_cast<guint>(kPeerLimit.count()), on_peer_late, reading.get());
    self->peers.push_back(std::move(reading));
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_peer(gint fd, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (n > 0 && peer->bytes.size() + static_cast<std::size_t>(n) <= kMaxHandover) {
        peer->bytes.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      break;  // the end of the message, an error, or more than a launch ever sends
    }
    // Zeroed because returning G_SOURCE_REMOVE already removes this source, so the destructor run
    // by drop must not remove it again. The timer is still set, so drop cancels it.
    peer->source = 0;  // ends with this call
    Listener* self = peer->listener;
    auto handover = decode_handover(self->drop(peer));
    if (!handover) {
      LOG_WARN(kTarget, "Ignored a second-instance message: {}", handover.error());
    } else if (self->callback) {
      self->callback(std::move(*handover));  // may release the guard: nothing of ours is used after it
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_peer_late(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    LOG_WARN(kTarget, "Ignored a second-instance message that did not arrive within {} ms", kPeerLimit.count());
    // Same reasoning: GLib removes the timer on return, and drop's destructor removes the fd watch
    // and closes the socket.
    peer->timer = 0;  // ends with this call
    peer->listener->drop(peer);
    return G_SOURCE_REMOVE;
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

std::expected<void, std::string> InstanceGuard::listen() {
  auto addr = socket_address(socket_path_);
  if (!addr) return std::unexpected(addr.error());
  // We hold the lock, so whatever socket is there was left by an owner that died.
  ::unlink(socket_path_.c_str());
  // Non-blocking, so accept4 in on_ready returns an error instead of waiting when nothing is
  // pending.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  auto listener = std::make_unique<InstanceGuard::Listener>();
  listener->fd = fd;
  listener->callback = callback_;
  // On failure the unique_ptr's destructor closes fd. The socket is registered with GLib only
  // after bind and listen both succeed.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 8) != 0) {
    return std::unexpected(fmt::format("Cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
  }
  listener->source = g_unix_fd_add(fd, G_IO_IN, &InstanceGuard::Listener::on_ready, listener.get());
  listener_ = std::move(listener);
  return {};
}

std::expected<void, std::string> InstanceGuard::release_for(
    const std::function<std::expected<void, std::string>()>& successor) {
  // Both the lock and the socket are given up before the successor runs, so the successor can
  // claim the instance itself.
  release();
  auto started = successor();
  if (started) return {};
  // Retaking is non-blocking: if another launch took the lock in the meantime, this process stays
  // without a guard and only reports the successor's error.
  int lock_fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (lock_fd >= 0) ::close(lock_fd);
    LOG_ERROR(kTarget, "Cannot take the single-instance guard back after a failed restart");
    return std::unexpected(started.error());
  }
  lock_fd_ = lock_fd;
  if (auto listening = listen(); !listening) LOG_ERROR(kTarget, "{}", listening.error());
  return std::unexpected(started.error());
}

std::expected<InstanceClaim, std::string> InstanceClaim::claim(std::string_view identifier, const fs::path& dir,
                                                               const Handover& self,
                                                               InstanceGuard::Callback on_second_instance,
                                                               std::chrono::milliseconds answer_limit) {
  const fs::path lock_path = dir / (std::string(identifier) + ".lock");
  const fs::path socket_path = dir / (std::string(identifier) + ".sock");
  // O_NOFOLLOW refuses a symlink at the lock path. O_CLOEXEC keeps the descriptor, and so the
  // lock, out of exec'd images.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    return std::unexpected(fmt::format("Cannot open {}: {}", lock_path.string(), std::strerror(errno)));
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    // EWOULDBLOCK means another process holds the lock, so this launch becomes a sender. Any other
    // error is returned as a failure.
    if (err != EWOULDBLOCK) {
      return std::unexpected(fmt::format("Cannot lock {}: {}", lock_path.string(), std::strerror(err)));
    }
    auto sent = hand_over(socket_path, self, answer_limit);
    if (!sent) return std::unexpected(sent.error());
    return InstanceClaim{};
  }

  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->lock_fd_ = lock_fd;
  guard->lock_path_ = lock_path;
  guard->socket_path_ = socket_path;
  guard->callback_ = std::move(on_second_instance);
  // If listening fails, `guard` is destroyed on return and its release closes the lock.
  if (auto listening = guard->listen(); !listening) return std::unexpected(listening.error());
  return InstanceClaim{std::move(guard)};
}

}  // namespace tandrel::webview
