#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "log/logging.hpp"
#include "support/child_run.hpp"
#include "support/driven_wall_clock.hpp"
#include "support/planted_node.hpp"
#include "support/temp_folder.hpp"

#include "support/scoped_env.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tandrel::test::DrivenClock;
using tandrel::test::read_file;
using tandrel::test::utc;

namespace {

using tandrel::test::ScopedEnv;

// The console goes to a file of the test's own; it stays open, as the installed sink outlives the test.
int console_file(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

const std::string kStamp = "2026-03-27T08:15:02.000000Z";

std::string info_line(const std::string& target, const std::string& message) {
  return kStamp + "  INFO " + target + ": " + message + "\n";
}

}  // namespace

TEST(Logging, InstallPrunesThenWritesTheBannerToConsoleAndDailyFile) {
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  auto folder = dir / "logs";
  fs::create_directories(folder);
  std::ofstream(folder / "old.log") << "x";
  fs::last_write_time(folder / "old.log", std::chrono::file_clock::from_sys(utc(2026, 3, 19, 0, 0, 0)));
  DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));

  auto logging = tandrel::log::install_logging({folder, clock.clock(), console_file(dir / "console")});
  LOG_DEBUG("tandrel_app_lib", "not shown");
  LOG_INFO("tandrel_app_lib::bridge", "Gear {} -> {}", 3, 4);
  ASSERT_TRUE(logging.drain());

  const std::string rule(60, '=');
  const std::string expected = info_line("tandrel_app_lib", rule) +
                               info_line("tandrel_app_lib", "Tandrel v1.3.3 starting") +
                               info_line("tandrel_app_lib", "linux | x86_64") +
                               info_line("tandrel_app_lib", "Log directory: " + folder.string()) +
                               info_line("tandrel_app_lib", rule) + info_line("tandrel_app_lib::bridge", "Gear 3 -> 4");
  EXPECT_EQ(logging.log_folder(), folder);
  EXPECT_FALSE(fs::exists(folder / "old.log"));
  EXPECT_EQ(read_file(folder / "tandrel.log.2026-03-27"), expected);
  EXPECT_EQ(read_file(dir / "console"), expected);

  ASSERT_TRUE(logging.stop());
  LOG_INFO("tandrel_app_lib", "after stop");
  EXPECT_EQ(read_file(folder / "tandrel.log.2026-03-27"), expected);
}

TEST(Logging, ConsoleIsColouredUnlessNoColorHoldsText) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "1"}) {
    ScopedEnv no_color("NO_COLOR", value);
    const tandrel::test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
    auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
    ASSERT_TRUE(logging.drain());
    bool coloured = value == nullptr || *value == '\0';
    EXPECT_EQ(read_file(dir / "console").find("\x1b[32m INFO\x1b[0m") != std::string::npos, coloured)
        << (value ? value : "unset");
    EXPECT_EQ(read_file(dir / "logs" / "tandrel.log.2026-03-27").find('\x1b'), std::string::npos);
    logging.stop();
  }
}

TEST(Logging, FilterVariableDecidesWhatBothOutputsGet) {
  struct Case {
    const char* directives;
    bool banner_shown;
    bool ble_trace_shown;
    bool mdns_info_shown;
  };
  const Case cases[] = {
      {"warn,tandrel_app_lib::ble=trace", false, true, false},
      {"tandrel_app_lib::ble=verbose", true, false, false},  // invalid: the default filter
      {"info", true, false, true},
  };
  ScopedEnv no_color("NO_COLOR", "1");
  for (const auto& c : cases) {
    ScopedEnv filter("TANDREL_LOG", c.directives);
    const tandrel::test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
    auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
    LOG_TRACE("tandrel_app_lib::ble::adapter", "raw bytes");
    LOG_INFO("tandrel::mdns", "announced");
    ASSERT_TRUE(logging.drain());
    for (const auto& file : {dir / "console", dir / "logs" / "tandrel.log.2026-03-27"}) {
      auto text = read_file(file);
      EXPECT_EQ(text.find("starting") != std::string::npos, c.banner_shown) << c.directives;
      EXPECT_EQ(text.find("TRACE tandrel_app_lib::ble::adapter: raw bytes") != std::string::npos, c.ble_trace_shown)
          << c.directives;
      EXPECT_EQ(text.find("announced") != std::string::npos, c.mdns_info_shown) << c.directives;
    }
    logging.stop();
  }
}

// Sound behaviour: with a log folder that takes no files the log goes to the fallback folder, and
// the console says once where it went.
TEST(Logging, UnwritableFolderSendsTheLogToTheFallbackAndSaysSo) {
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  const tandrel::test::TempFolder scratch;
  const fs::path& dir = scratch.path();
  fs::create_symlink("/proc", dir / "logs");  // refuses new files, to root too
  ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
  DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));

  auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
  ASSERT_TRUE(logging.drain());
  const fs::path fallback = dir / "state" / "Tandrel" / "logs";
  EXPECT_EQ(logging.log_folder(), fallback);
  const std::string notice =
      "Cannot write into the log folder " + (dir / "logs").string() + "; the log goes to " + fallback.string();
  const std::string console = read_file(dir / "console");
  EXPECT_NE(console.find(notice), std::string::npos) << console;
  EXPECT_EQ(console.find(notice), console.rfind(notice));
  EXPECT_EQ(read_file(fallback / "tandrel.log.2026-03-27"), console);
  ASSERT_TRUE(logging.stop());
}

// Sound behaviour: what is not a regular file in the place of today's file or of crash.log makes
// the folder one that takes no files: the log goes to the fallback, start-up never waits on it,
// and nothing is written through it.
TEST(Logging, NoRegularFileInPlaceOfTheDailyFileOrCrashLogSendsTheLogToTheFallback) {
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  using tandrel::test::PlantedNode;
  for (const char* name : {"tandrel.log.2026-03-27", "crash.log"}) {
    for (const auto kind : PlantedNode::kAll) {
      const tandrel::test::TempFolder scratch;
      const fs::path& dir = scratch.path();
      fs::create_directories(dir / "logs");
      const PlantedNode node(kind, dir / "logs" / name);
      ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
      DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
      const auto end = tandrel::test::run_in_child([&] {
        auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
        logging.drain();
      });
      const std::string what = std::string(node.what()) + " as " + name;
      EXPECT_TRUE(end && WIFEXITED(*end) && WEXITSTATUS(*end) == 0)
          << what << ": " << tandrel::test::describe_child_end(end);
      const fs::path fallback = dir / "state" / "Tandrel" / "logs";
      const std::string notice =
          "Cannot write into the log folder " + (dir / "logs").string() + "; the log goes to " + fallback.string();
      const std::string console = read_file(dir / "console");
      EXPECT_NE(console.find(notice), std::string::npos) << what << "\n" << console;
      std::error_code ec;
      EXPECT_TRUE(fs::is_regular_file(fallback / "tandrel.log.2026-03-27", ec)) << what;
      EXPECT_TRUE(node.untouched()) << what;
    }
  }
}
