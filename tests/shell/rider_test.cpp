// The real program as a rider meets it, under a private Xvfb with the Bluetooth simulator: the
// onboarding on the first start, then a start that connects both devices without a click, a
// scripted press that moves the gear on screen and reaches the simulated trainer, live power, and
// the trainer dropping out and coming back. With TANDREL_SHOTS set to a folder, each stage is
// saved there as a PNG screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/support/program_fixture.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

std::string decode_base64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const auto at = kAlphabet.find(c);
    if (at == std::string::npos) continue;  // padding and line breaks
    bits = (bits << 6) | static_cast<unsigned>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

class Rider : public ProgramFixture {
 protected:
  // Starts the program under WebDriver and switches to its main page.
  std::unique_ptr<WebDriver> open(const std::map<std::string, std::string>& extra, const std::string& name) {
    auto env = extra;
    env["TANDREL_AUTOMATION"] = "1";
    auto driver = WebDriver::start(run->environment(env), (run->dir() / name).string());
    EXPECT_TRUE(driver) << (driver ? "" : driver.error());
    if (!driver) return nullptr;
    auto opened = (*driver)->new_session(run->executable().string());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    EXPECT_TRUE(run->wait_for_log("Window main has loaded its page", ++starts)) << run->log();
    EXPECT_TRUE((*driver)->switch_to_route("/"));
    return std::move(*driver);
  }

  // Waits until `script` (a JavaScript expression) is true on the main page.
  bool until(WebDriver& driver, const std::string& script, std::chrono::milliseconds limit = 30s) {
    auto value = driver.wait_for("return !!(" + script + ");", limit);
    return value && *value == true;
  }

  void click_button(WebDriver& driver, const std::string& label) {
    auto clicked = driver.execute(
        "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[0]);"
        "if (b) b.click(); return !!b;",
        nlohmann::json::array({label}));
    EXPECT_TRUE(clicked && *clicked == true) << label;
  }

  void shoot(WebDriver& driver, const std::string& name) {
    const char* folder = std::getenv("TANDREL_SHOTS");
    if (folder == nullptr || *folder == '\0') return;
    ASSERT_TRUE(driver.wait_painted());
    auto shot = driver.command("GET", "/screenshot");
    ASSERT_TRUE(shot) << shot.error();
    std::filesystem::create_directories(folder);
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary)
        << decode_base64(shot->get<std::string>());
  }

  int starts = 0;
};

constexpr auto kStatusOf = "document.querySelector('[data-device=\"{}\"]')?.dataset.status";
std::string status_of(const std::string& device) {
  std::string text = kStatusOf;
  return text.replace(text.find("{}"), 2, device);
}

// Whether a file of the engine's data folder holds `text`.
bool engine_data_holds(const std::filesystem::path& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

// Records, from now on, each phase the trainer's indicator shows and each message of the
// connection band. The press script's steps follow each other on the simulator's own clock, so
// the test reads what the page went through from this record instead of having to look at the
// right moment.
constexpr auto kRecordPhases = R"JS(
  window.seen = { trainer: [], band: [] };
  const note = (list, value) => { if (value != null && list.at(-1) !== value) list.push(value); };
  const look = () => {
    note(window.seen.trainer, document.querySelector('[data-device="trainer"]')?.dataset.status);
    note(window.seen.band, document.querySelector('[data-banner] .message')?.textContent);
  };
  new MutationObserver(look).observe(document.body,
      { subtree: true, childList: true, attributes: true, characterData: true });
  look();
)JS";

TEST_F(Rider, OnboardsOnceThenRidesWithBothDevicesThroughAShiftAndATrainerDropout) {
  // First start: the onboarding. The controller connects by itself; the rider picks the trainer.
  {
    auto driver = open({}, "driver-1.txt");
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(until(*driver, "document.querySelector('[aria-label=\"Onboarding\"]')")) << run->log();
    ASSERT_TRUE(until(*driver, "document.querySelector('[data-step=\"2\"]')")) << run->log();
    shoot(*driver, "1-onboarding-trainer-step");
    click_button(*driver, "Scan for Trainers");
    ASSERT_TRUE(until(*driver, "[...document.querySelectorAll('.row')].some((r) => r.textContent.includes('KICKR CORE'))"))
        << run->log();
    ASSERT_TRUE(driver->execute(
        "[...document.querySelectorAll('.row')].find((r) => r.textContent.includes('KICKR CORE')).click();"));
    shoot(*driver, "2-onboarding-scan-list");
    click_button(*driver, "Connect");
    ASSERT_TRUE(until(*driver, "document.querySelector('[data-step=\"3\"]')")) << run->log();
    click_button(*driver, "Save & Continue");
    ASSERT_TRUE(until(*driver, "document.querySelector('[data-step=\"4\"]')"));
    click_button(*driver, "Start Riding");
    ASSERT_TRUE(until(*driver, "document.querySelector('footer.statusbar')"));
    // The engine writes local storage to its data folder a moment after the page sets it; the
    // rider closes the window once it is there.
    EXPECT_TRUE(eventually([&] { return engine_data_holds(run->dir() / "webview-data", "tandrel_onboarding_done"); }));
    (void)driver->execute("window.__TANDREL__.invoke('window|close');");
    EXPECT_TRUE(run->wait_for_log("Main window destroyed, exiting process")) << run->log();
    (void)driver->delete_session();
  }

  // Next start: no onboarding, both devices connect without a click; the script shifts up twice,
  // then the trainer drops out for six seconds.
  {
    std::ofstream script(run->dir() / "presses.txt");
    script << "4000 80000000\n150 0\n1500 80000000\n150 0\n4000 drop trainer\n6000 return trainer\n";
  }
  auto driver = open({{"TANDREL_SIM_SCRIPT", (run->dir() / "presses.txt").string()}}, "driver-2.txt");
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(driver->execute(kRecordPhases));
  ASSERT_TRUE(until(*driver, "document.querySelector('footer.statusbar')"));
  EXPECT_EQ(*driver->execute("return !!document.querySelector('[aria-label=\"Onboarding\"]');"), false);
  ASSERT_TRUE(until(*driver, status_of("square") + " === 'connected' && window.seen.trainer.includes('connected')"))
      << run->log();
  EXPECT_TRUE(until(*driver, "document.querySelector('[data-device=\"trainer\"]').textContent.includes('KICKR CORE')"));

  // Live power from the simulated trainer.
  EXPECT_TRUE(until(*driver, "Number(document.querySelector('[data-card=\"power\"] .value')?.textContent) > 0"))
      << run->log();
  shoot(*driver, "3-dashboard-connected");

  // A start rides in the first gear; the two presses move it on screen to the third, and the
  // trainer receives the writes.
  EXPECT_TRUE(until(*driver, "document.querySelector('[data-card=\"gear\"] .number')?.textContent === '3'"))
      << run->log();
  EXPECT_TRUE(run->wait_for_log("Trainer \u2190 SIM grade=")) << run->log();
  EXPECT_TRUE(run->wait_for_log("Simulated trainer: grade")) << run->log();
  shoot(*driver, "4-after-two-shifts");

  // The trainer drops out: reconnecting, then connected again.
  ASSERT_TRUE(until(*driver, "window.seen.trainer.includes('reconnecting')")) << run->log();
  EXPECT_TRUE(until(*driver, "window.seen.band.some((m) => m.startsWith('Trainer reconnecting...'))"));
  shoot(*driver, "5-trainer-reconnecting");
  EXPECT_TRUE(run->wait_for_log("Simulated trainer is in reach again")) << run->log();
  ASSERT_TRUE(until(*driver, status_of("trainer") + " === 'connected'", 60s)) << run->log();
  EXPECT_TRUE(until(*driver, "Number(document.querySelector('[data-card=\"power\"] .value')?.textContent) > 0"));
  shoot(*driver, "6-trainer-back");
  (void)driver->delete_session();
}

}  // namespace
}  // namespace tandrel::test
