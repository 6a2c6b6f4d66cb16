// The real program under a private Xvfb with the Bluetooth simulator: the rider picks another
// trainer in the scan dialog while the stored one is connected, then reconnects all devices with
// Ctrl+R. Input goes through WebDriver's pointer and key actions, as the engine takes a user's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/support/program_fixture.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"

namespace tandrel::test {
namespace {

using Json = nlohmann::json;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr auto kControlKey = "\xEE\x80\x89";  // WebDriver's Control key, U+E009

class TrainerSwitch : public ProgramFixture {
 protected:
  std::filesystem::path config_file() const { return run->dir() / "config" / "Tandrel" / "config.json"; }

  Json stored_config() const {
    auto parsed = Json::parse(read_file(config_file()), nullptr, false);
    return parsed.is_discarded() ? Json::object() : parsed;
  }

  bool until(const std::string& script) {
    auto value = driver->wait_for("return !!(" + script + ");");
    return value && *value == true;
  }

  // Marks the first element of `css` whose text contains `text`, so that WebDriver can find it.
  std::string element_with_text(const std::string& css, const std::string& text) {
    auto marked = driver->execute(
        "const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.includes(arguments[1]));"
        "document.querySelectorAll('[data-picked]').forEach((x) => delete x.dataset.picked);"
        "if (e) e.dataset.picked = '1'; return !!e;",
        Json::array({css, text}));
    if (!marked || *marked != true) return {};
    auto found = driver->find("[data-picked]");
    return found ? *found : std::string{};
  }

  void click(const std::string& css, const std::string& text) {
    const auto element = element_with_text(css, text);
    ASSERT_FALSE(element.empty()) << css << " " << text;
    auto clicked = driver->click(element);
    ASSERT_TRUE(clicked) << clicked.error();
  }

  void actions(const Json& sources) {
    auto done = driver->command("POST", "/actions", {{"actions", sources}});
    ASSERT_TRUE(done) << done.error();
    (void)driver->command("DELETE", "/actions");
  }

  void right_click(const std::string& css) {
    auto element = driver->find(css);
    ASSERT_TRUE(element) << element.error();
    actions(Json::array(
        {{{"type", "pointer"},
          {"id", "mouse"},
          {"parameters", {{"pointerType", "mouse"}}},
          {"actions", Json::array({{{"type", "pointerMove"}, {"origin", {{kElementKey, *element}}}, {"x", 0}, {"y", 0}},
                                   {{"type", "pointerDown"}, {"button", 2}},
                                   {{"type", "pointerUp"}, {"button", 2}}})}}}));
  }

  void press_ctrl(const std::string& key) {
    actions(Json::array({{{"type", "key"},
                          {"id", "keyboard"},
                          {"actions", Json::array({{{"type", "keyDown"}, {"value", kControlKey}},
                                                   {{"type", "keyDown"}, {"value", key}},
                                                   {{"type", "keyUp"}, {"value", key}},
                                                   {{"type", "keyUp"}, {"value", kControlKey}}})}}}));
  }

  std::unique_ptr<WebDriver> driver;
};

constexpr auto kKickr = "BDAddr(F7:35:00:00:00:02)";
constexpr auto kZwiftHub = "BDAddr(D2:0B:00:00:00:03)";

// Sound behaviour: the main window's copy of the configuration takes the trainer that a connection
// stored, so that Ctrl+R reconnects the trainer the rider picked and config.json keeps it.
TEST_F(TrainerSwitch, TrainerPickedInTheScanDialogIsTheOneCtrlRReconnectsAndConfigJsonKeeps) {
  std::filesystem::create_directories(config_file().parent_path());
  std::ofstream(config_file()) << Json{
      {"trainer_address", kKickr},
      {"trainer_name", "KICKR CORE 0002"},
      {"trainer_protocol", "ftms"}}.dump();
  auto started = run->drive();
  ASSERT_TRUE(started) << started.error();
  driver = std::move(*started);
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
  ASSERT_TRUE(driver->switch_to_route("/"));
  // Past the onboarding, as after a first start.
  ASSERT_TRUE(driver->execute("localStorage.setItem('tandrel_onboarding_done', '1'); location.reload();"));
  ASSERT_TRUE(until("document.querySelector('footer.statusbar')")) << run->log();
  ASSERT_TRUE(
      until("document.querySelector('[data-device=\"trainer\"][data-status=\"connected\"]')"
            "?.textContent.includes('KICKR CORE 0002')"))
      << run->log();
  ASSERT_TRUE(
      driver->execute("window.toastsShown = [];"
                      "new MutationObserver(() => {"
                      "  for (const e of document.querySelectorAll('[data-toast-id] .message')) {"
                      "    if (!window.toastsShown.includes(e.textContent)) window.toastsShown.push(e.textContent);"
                      "  }"
                      "}).observe(document.body, { subtree: true, childList: true, characterData: true });"));

  // The scan dialog from the trainer's context menu; the Zwift Hub advertises now and then, so
  // the rider scans again until it is listed.
  right_click("[data-device=\"trainer\"]");
  ASSERT_TRUE(until("document.querySelector('dialog[open]')")) << run->log();
  ASSERT_TRUE(eventually([&] {
    if (!element_with_text("dialog[open] .entry", "Zwift Hub 0003").empty()) return true;
    auto idle = driver->execute(
        "const r = [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Rescan');"
        "return !!r && !r.disabled;");
    if (idle && *idle == true) click("dialog[open] button", "Rescan");
    return false;
  })) << run->log();
  click("dialog[open] .entry", "Zwift Hub 0003");
  click("dialog[open] button", "Connect");
  ASSERT_TRUE(until("!document.querySelector('dialog[open]')")) << run->log();
  EXPECT_TRUE(until("window.toastsShown.includes('Zwift Hub 0003 connected')")) << run->log();
  EXPECT_TRUE(until("document.querySelector('[data-device=\"trainer\"]').textContent.includes('Zwift Hub 0003')"));
  ASSERT_TRUE(eventually([&] { return stored_config().value("trainer_address", "") == kZwiftHub; }));

  // Ctrl+R reconnects every device; its trainer connection stores the trainer once more.
  const int saves = occurrences(run->log(), "Config saved to");
  press_ctrl("r");
  ASSERT_TRUE(until("window.toastsShown.includes('Reconnecting all devices...')")) << run->log();
  ASSERT_TRUE(eventually([&] { return occurrences(run->log(), "Config saved to") > saves; })) << run->log();
  const Json stored = stored_config();
  EXPECT_EQ(stored.value("trainer_address", ""), kZwiftHub);
  EXPECT_EQ(stored.value("trainer_name", ""), "Zwift Hub 0003");
  EXPECT_EQ(stored.value("trainer_protocol", ""), "zwift");
  (void)driver->delete_session();
}

}  // namespace
}  // namespace tandrel::test
