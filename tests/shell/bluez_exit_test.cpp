// The whole program over the fake bluetoothd (BlueZ, the default backend, pointed at a private bus
// through DBUS_SYSTEM_BUS_ADDRESS): BlueZ keeps a link up after the program that asked for it has
// gone, so the program disconnects what it connected before it leaves.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "bluez/support/fake_bluez.hpp"
#include "shell/support/program_run.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;

// The program as WebKitWebDriver started it: the process running our copy of the executable.
int program_pid(const fs::path& executable) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe == executable) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST(ProgramOverBluez, SigtermDisconnectsTheControllerItConnectedBeforeTheProcessEnds) {
  FakeBluez fake;
  ASSERT_TRUE(fake.started()) << fake.started().error();
  fake.add_adapter("hci0");
  const auto square = fake.add_device("hci0", "E1:17:5A:00:00:01", "SQUARE 0001");
  fake.add_characteristic(fake.add_service(square, 0x10, "347b0040-7635-408b-8918-8ff3949ce592"), 0x11,
                          "347b0043-7635-408b-8918-8ff3949ce592", {"notify"});

  auto display = XDisplay::start();
  ASSERT_TRUE(display) << display.error();
  ProgramRun run(display->get());
  ASSERT_TRUE(run.ready());
  auto driver = WebDriver::start(
      run.environment(
          {{"TANDREL_AUTOMATION", "1"}, {"TANDREL_BLE", "bluez"}, {"DBUS_SYSTEM_BUS_ADDRESS", fake.address()}}),
      (run.dir() / "driver.txt").string());
  ASSERT_TRUE(driver) << driver.error();
  auto opened = (*driver)->new_session(run.executable().string());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(run.wait_for_log("Window main has loaded its page")) << run.log();
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  auto invoked = (*driver)->execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__TANDREL__.invoke('connect_square', {}).then(() => done('ok'), (error) => done(error));");
  ASSERT_TRUE(invoked) << invoked.error();
  EXPECT_EQ(*invoked, "ok");
  ASSERT_TRUE(eventually([&] { return fake.flag(square, "org.bluez.Device1", "Connected"); })) << run.log();

  const int pid = program_pid(run.executable());
  ASSERT_GT(pid, 0);
  // The page connects the controller itself once it has loaded, and the second connect above lets
  // the first task's link go on its own schedule: count only that the signal disconnects.
  const auto disconnects_before = fake.calls(square, "Disconnect");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }));
  EXPECT_GT(fake.calls(square, "Disconnect"), disconnects_before);
  EXPECT_FALSE(fake.flag(square, "org.bluez.Device1", "Connected"));
  EXPECT_NE(run.log().find("INFO tandrel_app_lib: SIGTERM received, exiting process"), std::string::npos) << run.log();
  (void)(*driver)->delete_session();
}

}  // namespace
}  // namespace tandrel::test
