// The whole program under a private Xvfb with the Bluetooth simulator: start-up, a second launch,
// the end through the main window or with its automation session, a failed start and a fault
// while building the context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "shell/support/program_fixture.hpp"
#include "support/eventually.hpp"
#include "support/platform/webdriver.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kExitLimit = kEventLimit;
const char* const kWindowTitles[] = {"Tandrel", "Settings \u2014 Tandrel", "Tandrel HUD"};

class Program : public ProgramFixture {
 protected:
  // Starts the first instance and waits until its setup handler's two tasks have run.
  std::unique_ptr<ChildProcess> start_first(const std::map<std::string, std::string>& extra = {}) {
    auto first = run->launch(extra);
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(run->wait_for_log("Bridge orchestrator starting")) << run->log() << run->output(1);
    EXPECT_TRUE(run->wait_for_log("Initial gearbox state emitted")) << run->log();
    return first;
  }

  bool wait_viewable(const std::string& title, bool viewable = true) {
    return eventually([&] { return display->window_viewable(title) == viewable; });
  }
};

TEST_F(Program, StartsWithBannerTheSetupTasksAndOnlyTheMainWindowShownByItsPage) {
  auto first = start_first();
  // The settings window's page loads once the main window shows; the overlay's view is made only
  // when the overlay is first shown (this start never shows it).
  for (const char* label : {"main", "settings"}) {
    EXPECT_TRUE(run->wait_for_log(std::string("Window ") + label + " has loaded its page")) << label;
  }
  const std::string log = run->log();
  EXPECT_LT(log.find("Window main has loaded its page"), log.find("Window settings has loaded its page"));
  EXPECT_EQ(log.find("Window overlay has loaded its page"), std::string::npos);
  for (const char* line : {"INFO tandrel_app_lib: ============================================================",
                           "INFO tandrel_app_lib: Tandrel v1.3.3 starting", "INFO tandrel_app_lib: linux | x86_64",
                           "INFO tandrel_app_lib::ble::sim: Using the Bluetooth simulator"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(occurrences(log, "============================================================"), 2);
  EXPECT_NE(log.find("Log directory: " + (run->dir() / "bin" / "logs").string()), std::string::npos);
  // The banner comes before anything else, the setup tasks after the shared state's config load.
  EXPECT_LT(log.find("INFO tandrel_app_lib: ====="), log.find('\n')) << log;
  EXPECT_LT(log.find("using defaults"), log.find("Bridge orchestrator starting"));
  // The windows are created hidden; the main page shows its own window once it has started.
  EXPECT_TRUE(wait_viewable("Tandrel"));
  EXPECT_FALSE(display->window_viewable("Settings \u2014 Tandrel"));
  EXPECT_FALSE(display->window_viewable("Tandrel HUD"));
  EXPECT_TRUE(first->running());
}

TEST_F(Program, PressFromTheScriptReachesTheSimulatedTrainer) {
  // The right Campagnolo lever (gear_up in every built-in profile), pressed and let go. The main
  // page connects the controller as soon as it has loaded, which starts the script.
  {
    std::ofstream script(run->dir() / "presses.txt");
    script << "# gear up\n3000 80000000\n150 0\n";
  }
  auto driver = run->drive({{"TANDREL_SIM_SCRIPT", (run->dir() / "presses.txt").string()}});
  ASSERT_TRUE(driver) << driver.error();
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
  ASSERT_TRUE((*driver)->switch_to_route("/"));

  // What the dashboard asks for once its page has loaded, with a trainer address stored.
  auto invoke = [&](const std::string& command, const nlohmann::json& args) {
    auto result = (*driver)->execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__TANDREL__.invoke(arguments[0], arguments[1]).then("
        "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
        "  (error) => done({ ok: false, error }));",
        nlohmann::json::array({command, args}));
    EXPECT_TRUE(result) << result.error();
    return result ? *result : nlohmann::json(nullptr);
  };
  EXPECT_EQ(invoke("connect_device", {{"address", "BDAddr(F7:35:00:00:00:02)"}, {"protocol", "ftms"}}),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("connect_square", nlohmann::json::object()), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("Connect_Square", nlohmann::json::object()),
            (nlohmann::json{{"ok", false}, {"error", "Command Connect_Square not found"}}));

  // The press moves the gearbox up from its first gear, and the simulated trainer receives the
  // second gear's grade: from the press when the trainer is connected by then, else from the
  // resync once it is.
  ASSERT_TRUE(run->wait_for_log("Press script finished")) << run->log();
  const std::regex told("Trainer \u2190 SIM grade=\\S+% \\(gear 1\\)");
  EXPECT_TRUE(eventually([&] {
    const std::string log = run->log();
    std::smatch sent;
    return std::regex_search(log, sent, told) &&
           log.find("tandrel_app_lib::ble::sim: Simulated trainer: grade", sent.position(0)) != std::string::npos;
  })) << run->log() << read_file(run->dir() / "driver.txt");
  (void)(*driver)->delete_session();
}

TEST_F(Program, GearCommandInErgModeMovesTheSimulatedTrainersTarget) {
  auto driver = run->drive();
  ASSERT_TRUE(driver) << driver.error();
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  auto invoke = [&](const std::string& command, const nlohmann::json& args) -> nlohmann::json {
    auto result = (*driver)->invoke(command, args);
    EXPECT_TRUE(result) << result.error();
    if (!result || !(*result)["ok"].get<bool>()) {
      ADD_FAILURE() << command << ": " << (result ? result->dump() : result.error());
      return nullptr;
    }
    return (*result)["value"];
  };

  invoke("connect_device", {{"address", "BDAddr(F7:35:00:00:00:02)"}, {"protocol", "ftms"}});
  nlohmann::json config = invoke("get_config", nlohmann::json::object());
  ASSERT_TRUE(config.is_object());
  config["gear_mode"] = "erg";
  EXPECT_EQ(invoke("save_config", {{"config", config}}), nullptr);
  EXPECT_EQ(invoke("get_config", nlohmann::json::object())["gear_mode"], "erg");

  const nlohmann::json shifted = invoke("gear_up", nlohmann::json::object());
  ASSERT_TRUE(shifted.is_object());
  const int watts = shifted["current_watts"].get<int>();
  EXPECT_TRUE(run->wait_for_log("Simulated trainer: target power " + std::to_string(watts) + "W")) << watts << "\n"
                                                                                                   << run->log();
  EXPECT_EQ(invoke("get_gearbox_state", nlohmann::json::object()), shifted);
  (void)(*driver)->delete_session();
}

TEST_F(Program, SecondLaunchExitsZeroAndTheFirstShowsItsMainWindow) {
  // The first instance under automation, so its main window can be put out of sight.
  auto driver = run->drive();
  ASSERT_TRUE(driver) << driver.error();
  ASSERT_TRUE(run->wait_for_log("Bridge orchestrator starting")) << run->log();
  ASSERT_TRUE(wait_viewable("Tandrel")) << "the main page shows its window";
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  auto hidden = (*driver)->execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__TANDREL__.invoke('window|hide').then(() => done(true), (e) => done(String(e)));");
  ASSERT_TRUE(hidden) << hidden.error();
  ASSERT_EQ(*hidden, true);
  ASSERT_TRUE(wait_viewable("Tandrel", false));

  auto second = run->launch_with_arguments({"--minimized", "two words"});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->wait(kExitLimit), std::optional<int>(0)) << run->output(1);
  EXPECT_TRUE(wait_viewable("Tandrel"));
  EXPECT_FALSE(display->window_viewable("Tandrel HUD"));
  // The second launch wrote its own banner into the same day's file and started nothing.
  EXPECT_EQ(occurrences(run->log(), "Tandrel v1.3.3 starting"), 2);
  EXPECT_EQ(occurrences(run->log(), "Bridge orchestrator starting"), 1);
  (void)(*driver)->delete_session();
}

TEST_F(Program, MainPageShowsItselfCallsTheBackendAndHearsItsEvents) {
  auto driver = run->drive();
  ASSERT_TRUE(driver) << driver.error();
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();
  ASSERT_TRUE(wait_viewable("Tandrel")) << "the main page shows its window";
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  // The interface started behind the page policy: its title bar and, on a first start, the onboarding.
  auto started = (*driver)->wait_for(
      "return document.querySelector('header.titlebar .name')?.textContent === 'Tandrel' &&"
      " !!document.querySelector('[aria-label=\"Onboarding\"]');");
  ASSERT_TRUE(started && *started == true) << read_file(run->dir() / "driver.txt");

  // Ctrl+R sends connect_square; the backend's connection updates come back as toasts. A toast
  // leaves after a few seconds, so the page notes each one it shows for the test to read.
  ASSERT_TRUE((*driver)->execute(
      "window.toastsShown = [];"
      "new MutationObserver(() => {"
      "  for (const e of document.querySelectorAll('[data-toast-id] .message')) {"
      "    if (!window.toastsShown.includes(e.textContent)) window.toastsShown.push(e.textContent);"
      "  }"
      "}).observe(document.body, { subtree: true, childList: true, characterData: true });"
      "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'r', ctrlKey: true }));"));
  for (const char* text : {"Reconnecting all devices...", "Square connected"}) {
    auto toast = (*driver)->wait_for("return window.toastsShown.includes(" + nlohmann::json(text).dump() + ");");
    EXPECT_TRUE(toast && *toast == true) << text << "\n" << run->log();
  }

  // The engine's console reaches the program's output under automation: a line of the page's own
  // shows it does, and no policy violation is among them.
  ASSERT_TRUE((*driver)->execute("console.info('console check');"));
  const std::string output_marker = "console check";
  const bool seen =
      eventually([&] { return read_file(run->dir() / "driver.txt").find(output_marker) != std::string::npos; });
  const std::string output = read_file(run->dir() / "driver.txt");
  EXPECT_TRUE(seen) << output;
  EXPECT_EQ(output.find("CONSOLE SECURITY"), std::string::npos) << output;
  EXPECT_EQ(output.find("Refused to"), std::string::npos) << output;
  (void)(*driver)->delete_session();
}

TEST_F(Program, DestroyingTheMainWindowEndsTheProcessWithZeroAndTheLastLineInTheFile) {
  auto first = start_first();
  // Shown through a second launch, then closed as a window manager's close button does.
  auto second = run->launch();
  ASSERT_EQ(second->wait(kExitLimit), std::optional<int>(0));
  ASSERT_TRUE(wait_viewable("Tandrel"));
  auto closed = display->request_close("Tandrel");
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(first->wait(kExitLimit), std::optional<int>(0)) << run->output(1);
  EXPECT_NE(run->log().find("INFO tandrel_app_lib: Main window destroyed, exiting process"), std::string::npos)
      << run->log();
}

// Sound behaviour: the program ends with its automation session, as a browser does. The driver
// kills only the process it started, so here that is a script the program runs behind, which
// records the program's exit code.
TEST_F(Program, EndsWithZeroWhenItsAutomationSessionIsDeleted) {
  const std::filesystem::path script = run->dir() / "behind-a-script.sh";
  const std::filesystem::path exit_code = run->dir() / "exit-code";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n( '" << run->executable().string() << "'; echo $? > '" << exit_code.string() << ".new'; mv '"
        << exit_code.string() << ".new' '" << exit_code.string() << "' ) &\nwait\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto driver = WebDriver::start(run->environment({{"TANDREL_AUTOMATION", "1"}}), (run->dir() / "driver.txt").string());
  ASSERT_TRUE(driver) << driver.error();
  auto opened = (*driver)->new_session(script.string());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(run->wait_for_log("Window main has loaded its page")) << run->log();

  (void)(*driver)->delete_session();
  eventually([&] { return std::filesystem::exists(exit_code); });
  EXPECT_EQ(read_file(exit_code), "0\n") << run->log() << read_file(run->dir() / "driver.txt");
  const std::string log = run->log();
  const auto ended = log.find("INFO tandrel_app_lib::webview: Automation session ended, closing the main window");
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_NE(log.find("INFO tandrel_app_lib: Main window destroyed, exiting process", ended), std::string::npos) << log;
}

TEST_F(Program, FailedStartIsReportedInLogFileAndDialogAndExitsNonZero) {
  const std::string text = "Tandrel failed to start:\n\nstart-up failure requested by TANDREL_TEST_FAULT";
  auto failing = run->launch({{"TANDREL_TEST_FAULT", "startup"}});
  ASSERT_NE(failing, nullptr);
  ASSERT_TRUE(wait_viewable("Tandrel \u2014 Startup Error")) << run->output(1);
  EXPECT_TRUE(failing->running()) << "the process waits for the dialog";
  ASSERT_TRUE(display->request_close("Tandrel \u2014 Startup Error"));
  EXPECT_EQ(failing->wait(kExitLimit), std::optional<int>(1)) << run->output(1);
  EXPECT_EQ(read_file(run->dir() / "bin" / "startup-error.txt"), text);
  EXPECT_NE(run->log().find("ERROR tandrel_app_lib: " + text), std::string::npos) << run->log();
}

TEST_F(Program, FailedStartWithoutADisplayGoesToStandardError) {
  ProgramRun headless(nullptr);
  ASSERT_TRUE(headless.ready());
  auto failing = headless.launch({{"TANDREL_TEST_FAULT", "startup"}});
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(failing->wait(kExitLimit), std::optional<int>(1)) << headless.output(1);
  const std::string text = "Tandrel failed to start:\n\nstart-up failure requested by TANDREL_TEST_FAULT";
  EXPECT_EQ(read_file(headless.dir() / "bin" / "startup-error.txt"), text);
  EXPECT_NE(headless.output(1).find("Tandrel \u2014 Startup Error\n" + text + "\n"), std::string::npos)
      << headless.output(1);
}

TEST_F(Program, FaultWhileBuildingTheContextExits101WithoutADialog) {
  auto faulting = run->launch({{"TANDREL_TEST_FAULT", "context"}});
  ASSERT_NE(faulting, nullptr);
  EXPECT_EQ(faulting->wait(kExitLimit), std::optional<int>(101)) << run->output(1);
  EXPECT_NE(run->output(1).find("The generated application context faulted during its creation: context fault "
                                "requested by TANDREL_TEST_FAULT"),
            std::string::npos)
      << run->output(1);
  EXPECT_FALSE(std::filesystem::exists(run->dir() / "bin" / "startup-error.txt"));
  for (const char* title : kWindowTitles) EXPECT_FALSE(display->window_viewable(title)) << title;
}

}  // namespace
}  // namespace tandrel::test
