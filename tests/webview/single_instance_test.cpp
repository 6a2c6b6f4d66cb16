#include "webview/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::webview {
namespace {

TEST(Handover, RoundTripsFolderAndArgumentsOrRefusesTruncatedBytes) {
  Handover original{"/home/rider", {"--flag", "", "ünïcode arg"}};
  auto decoded = decode_handover(encode_handover(original));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->cwd, original.cwd);
  EXPECT_EQ(decoded->args, original.args);
  EXPECT_FALSE(decode_handover(""));
  EXPECT_FALSE(decode_handover(std::string("/home\0--fl", 10)));
}

constexpr const char* kId = "com.tandrel.test";

// Runs `launch` on a thread of its own while this thread iterates the owner's loop, until the
// launch has finished or a few seconds have passed; false when it did not finish.
bool launch_beside_the_owner(
    const std::function<void()>& launch, const std::function<bool()>& also_done = [] { return true; }) {
  std::atomic<bool> finished = false;
  std::thread thread([&] {
    launch();
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(finished && also_done()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  // A launch waits for the owner's answer a bounded time, so this returns even when the owner
  // never took the launch.
  thread.join();
  return finished && also_done();
}

// The socket of an owner that never answers: the lock is held and the socket listens, but no
// one accepts.
struct SilentOwner {
  explicit SilentOwner(const std::filesystem::path& dir) {
    lock_fd = ::open((dir / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir / (std::string(kId) + ".sock")).string();
    std::strcpy(addr.sun_path, path.c_str());
    ready = lock_fd >= 0 && ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0 &&
            ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_fd, 8) == 0;
  }
  ~SilentOwner() {
    ::close(listen_fd);
    ::close(lock_fd);
  }
  int lock_fd = -1;
  int listen_fd = -1;
  bool ready = false;
};

// A launch that connects and then sends its message one byte at a time, slowly.
int connect_to_owner(const std::filesystem::path& dir) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / (std::string(kId) + ".sock")).string();
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// flock conflicts between two opens of one file even inside one process, so both sides of the
// guard can run here, with the owner's loop iterated by hand.
TEST(InstanceGuard, SecondClaimHandsOverToTheOwnerWhoseCallbackRuns) {
  test::TempFolder dir;
  std::optional<Handover> received;
  auto owner = InstanceClaim::claim(kId, dir.path(), {"/a", {}}, [&](Handover h) { received = std::move(h); });
  ASSERT_TRUE(owner) << owner.error();
  ASSERT_TRUE(owner->guard);

  std::optional<std::expected<InstanceClaim, std::string>> second;
  ASSERT_TRUE(launch_beside_the_owner(
      [&] {
        second = InstanceClaim::claim(kId, dir.path(), {"/work", {"x", "y z"}}, nullptr);
      },
      [&] { return received.has_value(); }))
      << "the handover did not complete";
  ASSERT_TRUE(second && *second) << (second ? second->error() : "no result");
  EXPECT_FALSE((*second)->guard);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->cwd, "/work");
  EXPECT_EQ(received->args, (std::vector<std::string>{"x", "y z"}));
}

// Sound behaviour: the owner reads a launch's message as it arrives, so a launch that sends
// slowly does not hold the owner's loop (its windows and every other launch) while it does.
TEST(InstanceGuard, ALaunchThatSendsSlowlyDoesNotHoldTheOwnersLoop) {
  test::TempFolder dir;
  std::vector<std::string> received;
  std::atomic<bool> taken = false;
  auto owner = InstanceClaim::claim(kId, dir.path(), {"/a", {}}, [&](Handover h) {
    received.push_back(h.args.empty() ? "" : h.args[0]);
    taken = true;
  });
  ASSERT_TRUE(owner && owner->guard);

  // The slow launch connects first and sends the start of its message; the rest follows once the
  // owner has taken a launch. An owner that waits for the slow one takes none, so it gets the rest
  // only when that wait gives up, and then takes the slow launch first.
  int slow = connect_to_owner(dir.path());
  ASSERT_GE(slow, 0);
  ASSERT_EQ(::send(slow, "/", 1, MSG_NOSIGNAL), 1);
  std::thread rest([&] {
    (void)test::eventually([&] { return taken.load(); });
    const std::string text = encode_handover({"", {"slow"}});
    (void)::send(slow, text.data(), text.size(), MSG_NOSIGNAL);
    ::shutdown(slow, SHUT_WR);
  });
  EXPECT_TRUE(launch_beside_the_owner(
      [&] {
        EXPECT_TRUE(InstanceClaim::claim(kId, dir.path(), {"/b", {"quick"}}, nullptr));
      },
      [&] { return received.size() == 2; }));
  rest.join();
  EXPECT_EQ(received, (std::vector<std::string>{"quick", "slow"}))
      << "the quick launch was taken only after the slow one had finished";
  ::close(slow);
}

// Sound behaviour: a launch whose owner never takes its message gives up with an error after a
// bounded wait instead of waiting forever.
TEST(InstanceGuard, ALaunchGivesUpWhenTheOwnerNeverAnswers) {
  test::TempFolder dir;
  SilentOwner owner(dir.path());
  ASSERT_TRUE(owner.ready);
  std::optional<std::expected<InstanceClaim, std::string>> second;
  std::atomic<bool> done = false;
  std::thread launch([&] {
    second = InstanceClaim::claim(kId, dir.path(), {"/work", {}}, nullptr, std::chrono::milliseconds(200));
    done = true;
  });
  // Bounded: a launch still waiting after this is unblocked by closing the owner's socket.
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool gave_up_in_time = done;
  if (!gave_up_in_time) {
    ::close(owner.listen_fd);
    owner.listen_fd = -1;
  }
  launch.join();
  ASSERT_TRUE(gave_up_in_time) << "the launch still waited after 10 s";
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error(), "The running instance did not answer within 200 ms");
}

// Sound behaviour: a restart gives the guard up for its successor; when the restart fails the
// guard is taken back, so a later launch still hands over instead of starting a second instance.
TEST(InstanceGuard, ARestartThatFailsTakesTheGuardBack) {
  test::TempFolder dir;
  std::optional<Handover> received;
  auto owner = InstanceClaim::claim(kId, dir.path(), {"/a", {}}, [&](Handover h) { received = std::move(h); });
  ASSERT_TRUE(owner && owner->guard);

  bool free_during_restart = false;
  auto restarted = owner->guard->release_for([&]() -> std::expected<void, std::string> {
    auto successor = InstanceClaim::claim(kId, dir.path(), {"/", {}}, nullptr);
    free_during_restart = successor && successor->guard;
    return std::unexpected("Restart failed: No such file or directory");
  });
  EXPECT_TRUE(free_during_restart);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), "Restart failed: No such file or directory");

  std::optional<std::expected<InstanceClaim, std::string>> later;
  ASSERT_TRUE(launch_beside_the_owner(
      [&] {
        later = InstanceClaim::claim(kId, dir.path(), {"/later", {}}, nullptr);
      },
      [&] { return received.has_value(); }));
  ASSERT_TRUE(later && *later) << (later ? later->error() : "no result");
  EXPECT_FALSE((*later)->guard);
  EXPECT_EQ(received->cwd, "/later");
}

TEST(InstanceGuard, StaleSocketOfAKilledOwnerDoesNotBlockANewOwner) {
  test::TempFolder dir;
  // A socket file with no listener, as a killed owner leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir.path() / "com.tandrel.test.sock").string();
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  auto owner = InstanceClaim::claim("com.tandrel.test", dir.path(), {"/", {}}, nullptr);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_TRUE(owner->guard);
}

TEST(InstanceGuard, ReleasedGuardLetsTheNextLaunchOwnIt) {
  test::TempFolder dir;
  auto first = InstanceClaim::claim("com.tandrel.test", dir.path(), {"/", {}}, nullptr);
  ASSERT_TRUE(first && first->guard);
  first->guard->release();
  auto next = InstanceClaim::claim("com.tandrel.test", dir.path(), {"/", {}}, nullptr);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->guard);
}

}  // namespace
}  // namespace tandrel::webview
