// The real program started on a 1366 x 768 screen, as on a common laptop, under a private Xvfb
// with the Bluetooth simulator: what the rider is told about a settings file the program could
// not use, windows that open within the screen, and the mouse wheel over the settings window.
// With TANDREL_SHOTS set to a folder, the screen is saved there as PNG screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/support/program_fixture.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"

namespace tandrel::test {
namespace {

using Json = nlohmann::json;

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SmallScreenStart : public ProgramFixture {
 protected:
  SmallScreenStart() : ProgramFixture(kScreenWidth, kScreenHeight) {}

  void TearDown() override {
    if (driver) (void)driver->delete_session();
  }

  // Starts the program under WebDriver and switches to its main page.
  void open() {
    auto started =
        WebDriver::start(run->environment({{"TANDREL_AUTOMATION", "1"}}), (run->dir() / "driver.txt").string());
    ASSERT_TRUE(started) << started.error();
    driver = std::move(*started);
    auto opened = driver->new_session(run->executable().string());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
    ASSERT_TRUE(driver->switch_to_route("/"));
  }

  // Waits until `script` (a JavaScript expression) is true on the current page.
  bool until(const std::string& script) {
    auto value = driver->wait_for("return !!(" + script + ");", kEventLimit);
    return value && *value == true;
  }

  // The current window's outer place and size once its size is `width` x `height`; the last
  // answer when it never settles there.
  Json settled_geometry(int width, int height) {
    Json geometry;
    eventually([&] {
      auto position = driver->invoke("window|outer_position");
      auto size = driver->invoke("window|outer_size");
      if (!position || !size) return false;
      geometry = {{"x", (*position)["value"]["x"]},
                  {"y", (*position)["value"]["y"]},
                  {"width", (*size)["value"]["width"]},
                  {"height", (*size)["value"]["height"]}};
      return geometry["width"] == width && geometry["height"] == height;
    });
    return geometry;
  }

  // The whole screen, once the page has painted what it last changed.
  void shoot(const std::string& name) {
    const char* folder = std::getenv("TANDREL_SHOTS");
    if (folder == nullptr || *folder == '\0') return;
    ASSERT_TRUE(driver->wait_painted());
    std::filesystem::create_directories(folder);
    auto saved = display->screenshot(std::filesystem::path(folder) / (name + ".png"));
    EXPECT_TRUE(saved) << saved.error();
  }

  // Opens the settings window from the main window and switches to its page.
  void open_settings() {
    ASSERT_TRUE(until("document.visibilityState === 'visible'")) << run->log();
    ASSERT_TRUE(driver->execute(
        "window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));"));
    ASSERT_TRUE(driver->switch_to_route("/settings"));
    ASSERT_TRUE(until("[...document.querySelectorAll('footer button')].some((b) => b.textContent === 'Save')"));
    ASSERT_TRUE(until("document.visibilityState === 'visible'")) << run->log();
  }

  std::filesystem::path config_file() const { return run->dir() / "config" / "Tandrel" / "config.json"; }

  std::unique_ptr<WebDriver> driver;
};

// Sound behaviour: a config.json that cannot be used is not put back to the defaults in silence:
// the main window says so at start, with where the unreadable file is, and the file stays as it
// was until a save keeps it aside.
TEST_F(SmallScreenStart, UnreadableSettingsFileIsToldAtStartAndLeftAsItWas) {
  const std::string broken = R"({"ftp": "two hundred", "trainer_address": "F7:35:00:00:00:02"})";
  std::filesystem::create_directories(config_file().parent_path());
  std::ofstream(config_file(), std::ios::binary) << broken;
  open();

  const std::string errors = "[...document.querySelectorAll('[data-toast-id].error .message')]";
  ASSERT_TRUE(until(errors + ".length > 0")) << run->log();
  auto texts = driver->execute("return " + errors + ".map((e) => e.textContent);");
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(*texts, Json::array({"Settings file could not be read (invalid type: string \"two hundred\", expected "
                                 "u16); defaults are in use. The unreadable file is kept at " +
                                 config_file().string() +
                                 " (renamed to config.json.invalid-<time> when settings are saved)."}));
  shoot("config-problem-toast");
  EXPECT_EQ(read_file(config_file()), broken);
}

// Sound behaviour: on a screen shorter than their configured heights, the main and settings
// windows open within it, so the settings' Save and Cancel stay in reach.
TEST_F(SmallScreenStart, MainAndSettingsWindowsOpenWithinTheScreen) {
  open();
  struct Case {
    const char* route;
    int width;
  };
  for (const auto& c : {Case{"/", 1200}, Case{"/settings", 1280}}) {
    SCOPED_TRACE(c.route);
    if (std::string(c.route) == "/settings") {
      ASSERT_TRUE(driver->execute(
          "window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));"));
      ASSERT_TRUE(driver->switch_to_route("/settings"));
      ASSERT_TRUE(until("[...document.querySelectorAll('footer button')].some((b) => b.textContent === 'Save')"));
    }
    ASSERT_TRUE(until("document.visibilityState === 'visible'")) << run->log();
    const Json geometry = settled_geometry(c.width, kScreenHeight);
    ASSERT_TRUE(geometry.is_object());
    EXPECT_EQ(geometry["width"], c.width) << geometry.dump();
    EXPECT_EQ(geometry["height"], kScreenHeight) << geometry.dump();
    EXPECT_GE(geometry["x"].get<int>(), 0) << geometry.dump();
    EXPECT_GE(geometry["y"].get<int>(), 0) << geometry.dump();
    EXPECT_LE(geometry["x"].get<int>() + c.width, kScreenWidth) << geometry.dump();
    EXPECT_LE(geometry["y"].get<int>() + kScreenHeight, kScreenHeight) << geometry.dump();
    shoot(std::string("window-") + (c.route[1] == '\0' ? "main" : c.route + 1));
  }
  // What the rider needs at the settings' bottom edge is inside the window.
  auto save_bottom = driver->execute(
      "const b = [...document.querySelectorAll('footer button')].find((e) => e.textContent === 'Save');"
      "return b.getBoundingClientRect().bottom <= window.innerHeight;");
  ASSERT_TRUE(save_bottom) << save_bottom.error();
  EXPECT_EQ(*save_bottom, true);
}

// The wheel as a mouse gives it (XTest buttons 4 and 5, real pointer input) over the settings
// window scrolls its body on every tab, wherever the pointer rests: on a select, a number field,
// the controller drawing, a table or bare background.
TEST_F(SmallScreenStart, MouseWheelScrollsEveryTabOfTheSettingsWindow) {
  open();
  open_settings();
  auto origin = driver->invoke("window|outer_position");
  ASSERT_TRUE(origin && (*origin)["ok"] == true) << (origin ? origin->dump() : origin.error());
  const int left = (*origin)["value"]["x"].get<int>(), top = (*origin)["value"]["y"].get<int>();

  struct Case {
    const char* tab;
    const char* target;  // what the pointer rests on, within the body's visible part
  };
  for (const auto& c : {Case{"buttons", "#panel-buttons select"}, Case{"buttons", ".schematic img"},
                        Case{"buttons", ".body"}, Case{"power", "#ftp"}, Case{"power", "#zone_palette"},
                        Case{"drivetrain", "#preset"}, Case{"drivetrain", "table"}}) {
    SCOPED_TRACE(std::string(c.tab) + " over " + c.target);
    // The tab at the top of its scroll range; the point is the target's centre, kept inside the
    // body's visible part.
    auto point = driver->execute(
        "document.getElementById('tab-' + arguments[0]).click();"
        "const body = document.querySelector('.body'); body.scrollTop = 0;"
        "const seen = body.getBoundingClientRect();"
        "const r = document.querySelector(arguments[1]).getBoundingClientRect();"
        "const clamp = (v, lo, hi) => Math.round(Math.min(Math.max(v, lo + 8), hi - 8));"
        "return { x: clamp((r.left + r.right) / 2, seen.left, seen.right),"
        "         y: clamp((r.top + r.bottom) / 2, seen.top, seen.bottom),"
        "         range: body.scrollHeight - body.clientHeight };",
        Json::array({c.tab, c.target}));
    ASSERT_TRUE(point) << point.error();
    ASSERT_GT((*point)["range"].get<int>(), 0) << "the tab must be taller than the window";
    ASSERT_TRUE(driver->wait_painted());
    ASSERT_TRUE(display->pointer_move(left + (*point)["x"].get<int>(), top + (*point)["y"].get<int>()));
    for (int notch = 0; notch < 3; ++notch) ASSERT_TRUE(display->pointer_wheel(true));
    EXPECT_TRUE(until("document.querySelector('.body').scrollTop > 0")) << point->dump();
    shoot(std::string("settings-wheel-") + c.tab);
  }
}

}  // namespace
}  // namespace tandrel::test
