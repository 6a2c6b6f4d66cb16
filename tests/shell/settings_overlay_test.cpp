// The settings window and the overlay of the real program under a private Xvfb with a compositor:
// the overlay's translucency and window hints, settings hiding on close and coming back, a save
// in settings reaching the backend, the gearbox and the main window, and Copy Logs reaching the
// X clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "shell/support/program_run.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"

namespace tandrel::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kSettingsTitle = "Settings \u2014 Tandrel";
const std::string kOverlayTitle = "Tandrel HUD";

class SettingsAndOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tall enough for the settings window's 1050 px.
    auto started = XDisplay::start(1920, 1200);
    ASSERT_TRUE(started) << started.error();
    display = std::move(*started);
    run = std::make_unique<ProgramRun>(display.get());
    ASSERT_TRUE(run->ready()) << "cannot place the program in " << run->dir();
    auto started_driver =
        WebDriver::start(run->environment({{"TANDREL_AUTOMATION", "1"}}), (run->dir() / "driver.txt").string());
    ASSERT_TRUE(started_driver) << started_driver.error();
    driver = std::move(*started_driver);
    auto opened = driver->new_session(run->executable().string());
    ASSERT_TRUE(opened) << opened.error();
    // The overlay's view is made when it is first shown, not at start.
    for (const char* label : {"main", "settings"}) {
      ASSERT_TRUE(run->wait_for_log(std::string("Window ") + label + " has loaded its page")) << run->log();
    }
    ASSERT_TRUE(wait_viewable("Tandrel"));
  }

  void TearDown() override {
    if (driver) (void)driver->delete_session();
  }

  bool wait_viewable(const std::string& title, bool viewable = true) {
    return eventually([&] { return display->window_viewable(title) == viewable; });
  }

  // A command of the program, called from the page of the current window.
  Json invoke(const std::string& command, const Json& args = Json::object()) {
    auto result = driver->invoke(command, args);
    EXPECT_TRUE(result) << result.error();
    if (!result || !(*result)["ok"].get<bool>()) {
      ADD_FAILURE() << command << ": " << (result ? result->dump() : result.error());
      return nullptr;
    }
    return (*result)["value"];
  }

  void press_in_main(const std::string& key, bool ctrl) {
    ASSERT_TRUE(driver->switch_to_route("/"));
    ASSERT_TRUE(
        driver->execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: "
                        "arguments[1], bubbles: true }));",
                        Json::array({key, ctrl})));
  }

  bool wait_true(const std::string& script) {
    auto value = driver->wait_for(script);
    return value && *value == true;
  }

  // Lets the page paint what it last changed before the screen is read.
  void screenshot(const std::string& name) {
    EXPECT_TRUE(driver->wait_painted());
    const char* dir = std::getenv("TANDREL_SHOT_DIR");
    auto saved = display->screenshot((dir ? std::filesystem::path(dir) : run->dir()) / name);
    EXPECT_TRUE(saved) << saved.error();
  }

  // A screen pixel once it satisfies `accept`, bounded; the last value otherwise.
  template <typename Accept>
  std::expected<unsigned long, std::string> settled_pixel(int x, int y, Accept accept) {
    std::expected<unsigned long, std::string> value;
    eventually([&] {
      value = display->pixel(x, y);
      return value && accept(*value);
    });
    return value;
  }

  std::unique_ptr<XDisplay> display;
  std::unique_ptr<ProgramRun> run;
  std::unique_ptr<WebDriver> driver;
};

unsigned long red_of(unsigned long pixel) { return (pixel >> 16) & 0xff; }

TEST_F(SettingsAndOverlay, OverlayIsTranslucentKeepsAboveAndHasNoTaskbarEntry) {
  press_in_main("h", true);
  ASSERT_TRUE(wait_viewable(kOverlayTitle)) << run->log();
  ASSERT_TRUE(run->wait_for_log("Window overlay has loaded its page")) << run->log();
  ASSERT_TRUE(driver->switch_to_route("/overlay"));
  ASSERT_TRUE(wait_true("return !!document.querySelector('.zone-strip');")) << run->log();
  const int x = 60, y = 60;
  EXPECT_EQ(invoke("window|set_position", {{"position", {{"type", "Physical"}, {"x", x}, {"y", y}}}}), nullptr);

  // Over the compositor's grey root (0x80) the HUD's background, rgb(30, 30, 38) at the configured
  // 82 %, lets the grey through: neither the opaque box colour nor the bare root. Its drag strip
  // holds nothing else.
  auto translucent = settled_pixel(x + 150, y + 5, [](unsigned long v) { return red_of(v) > 38 && red_of(v) < 60; });
  ASSERT_TRUE(translucent) << translucent.error();
  EXPECT_GT(red_of(*translucent), 38u) << std::hex << *translucent;
  EXPECT_LT(red_of(*translucent), 60u) << std::hex << *translucent;
  screenshot("overlay-82.png");

  // The rider's slider down to 20 %: more of the root shows through.
  ASSERT_TRUE(
      driver->execute("const s = document.querySelector('input[type=range]'); s.value = '20';"
                      "s.dispatchEvent(new Event('input', { bubbles: true }));"));
  auto faint = settled_pixel(x + 150, y + 5, [](unsigned long v) { return red_of(v) > 95 && red_of(v) < 120; });
  ASSERT_TRUE(faint) << faint.error();
  EXPECT_GT(red_of(*faint), 95u) << std::hex << *faint;
  EXPECT_LT(red_of(*faint), 120u) << std::hex << *faint;
  screenshot("overlay-20.png");

  auto hints = display->window_hints(kOverlayTitle);
  ASSERT_TRUE(hints) << hints.error();
  for (const char* hint : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "undecorated"}) {
    EXPECT_NE(std::find(hints->begin(), hints->end(), hint), hints->end()) << hint;
  }

  // Sound behaviour: the smallest scale's size fits within the window's minimum size.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(driver->execute("document.querySelector('button[aria-label=\"Smaller\"]').click();"));
  }
  Json size;
  eventually([&] {
    size = invoke("window|inner_size");
    return size == Json({{"width", 308}, {"height", 115}});
  });
  EXPECT_EQ(size, Json({{"width", 308}, {"height", 115}}));

  // Unpinned from the HUD itself: hidden, and the main window hears it.
  ASSERT_TRUE(driver->execute("document.querySelector('button[aria-label=\"Close overlay\"]').click();"));
  EXPECT_TRUE(wait_viewable(kOverlayTitle, false));
}

TEST_F(SettingsAndOverlay, SettingsHidesOnCloseShowsAgainAndItsSaveReachesBackendGearboxAndMainWindow) {
  press_in_main(",", true);
  ASSERT_TRUE(wait_viewable(kSettingsTitle)) << run->log();
  ASSERT_TRUE(driver->switch_to_route("/settings"));
  ASSERT_TRUE(wait_true(
      "return document.querySelectorAll('[id^=\"btn-row-\"]').length === 20 &&"
      " [...document.querySelectorAll('.schematic img')].every((i) => i.complete && i.naturalWidth === 964);"))
      << run->log();
  screenshot("settings-buttons.png");

  // A close from the window system hides the window; the main window shows it again.
  ASSERT_TRUE(display->request_close(kSettingsTitle));
  ASSERT_TRUE(wait_viewable(kSettingsTitle, false));
  press_in_main(",", true);
  ASSERT_TRUE(wait_viewable(kSettingsTitle)) << run->log();

  // Edit FTP and the zone palette, then save.
  ASSERT_TRUE(driver->switch_to_route("/settings"));
  ASSERT_TRUE(driver->execute(
      "document.getElementById('tab-power').click();"
      "const set = (el, value, kind) => { el.value = value; el.dispatchEvent(new Event(kind, { bubbles: true })); };"
      "set(document.getElementById('ftp'), '250', 'input');"
      "set(document.getElementById('zone_palette'), 'high-contrast', 'change');"));
  ASSERT_TRUE(wait_true("return document.body.textContent.includes('Unsaved changes');"));
  screenshot("settings-power.png");
  ASSERT_TRUE(driver->execute("document.getElementById('tab-drivetrain').click();"));
  ASSERT_TRUE(wait_true("return !document.getElementById('panel-drivetrain').hidden;"));
  screenshot("settings-drivetrain.png");
  ASSERT_TRUE(driver->execute(
      "[...document.querySelectorAll('footer button')].find((b) => b.textContent.trim() === 'Save').click();"));
  ASSERT_TRUE(wait_viewable(kSettingsTitle, false)) << run->log();
  EXPECT_TRUE(run->wait_for_log("Config saved and gearbox rebuilt")) << run->log();

  // The backend stored it and the gearbox follows it.
  ASSERT_TRUE(driver->switch_to_route("/"));
  const Json stored = invoke("get_config");
  EXPECT_EQ(stored["ftp"], 250);
  EXPECT_EQ(stored["zone_palette"], "high-contrast");
  EXPECT_EQ(invoke("get_gearbox_state")["ftp"], 250);
  // The main window took the configuration the settings window announced.
  EXPECT_TRUE(wait_true("return document.documentElement.getAttribute('data-zone-palette') === 'high-contrast';"));
}

TEST_F(SettingsAndOverlay, CopyLogsPutsTheRecentLogLinesOnTheClipboard) {
  press_in_main(",", true);
  ASSERT_TRUE(wait_viewable(kSettingsTitle)) << run->log();
  ASSERT_TRUE(driver->switch_to_route("/settings"));
  // A real click: the page awaits the logs before it writes them, after the click's gesture.
  auto button = driver->find("footer .links button:nth-of-type(3)");
  ASSERT_TRUE(button) << button.error();
  ASSERT_EQ(driver->text(*button).value_or(""), "Copy Logs");
  ASSERT_TRUE(driver->click(*button));
  ASSERT_TRUE(
      wait_true("return [...document.querySelectorAll('[data-toast-id] .message')]"
                ".some((m) => m.textContent.trim() === 'Logs copied to clipboard');"))
      << run->log();

  // Another program reads the CLIPBOARD selection, which the program holds.
  const auto copied = run->dir() / "clipboard.txt";
  ChildProcess xclip;
  ASSERT_TRUE(xclip.start({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-display", display->name()}, {}, -1,
                          copied.string()))
      << "xclip must be installed (scripts/deps.sh)";
  ASSERT_EQ(xclip.wait(kEventLimit), std::optional<int>(0)) << read_file(copied);
  const std::string text = read_file(copied);
  EXPECT_NE(text.find("tandrel_app_lib: Tandrel v1.3.3 starting\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with('\n')) << text;
}

}  // namespace
}  // namespace tandrel::test
