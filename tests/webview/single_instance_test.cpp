#include "webview/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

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

// flock conflicts between two opens of one file even inside one process, so both sides of the
// guard can run here, with the owner's loop iterated by hand.
TEST(InstanceGuard, SecondClaimHandsOverToTheOwnerWhoseCallbackRuns) {
  test::TempFolder dir;
  std::optional<Handover> received;
  auto owner =
      InstanceClaim::claim("com.tandrel.test", dir.path(), {"/a", {}}, [&](Handover h) { received = std::move(h); });
  ASSERT_TRUE(owner) << owner.error();
  ASSERT_TRUE(owner->guard);

  std::optional<std::expected<InstanceClaim, std::string>> second;
  std::thread launch([&] {
    second = InstanceClaim::claim("com.tandrel.test", dir.path(), {"/work", {"x", "y z"}}, nullptr);
  });
  for (int i = 0; i < 500 && !received; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  launch.join();
  ASSERT_TRUE(second && *second) << (second ? second->error() : "no result");
  EXPECT_FALSE((*second)->guard);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->cwd, "/work");
  EXPECT_EQ(received->args, (std::vector<std::string>{"x", "y z"}));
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
