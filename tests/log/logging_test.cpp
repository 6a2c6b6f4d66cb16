/*
 * Tests install_logging end to end. Each case sets the environment through ScopedEnv, points the
 * console at a file of its own and fixes the time with a DrivenClock, then drains the returned
 * handle and reads back the console and the daily file. The cases cover pruning of an old file and
 * the start-up banner, colour on the console only and only when NO_COLOR is unset or empty, and
 * the TANDREL_LOG filter acting on both outputs. They also cover the folder choice when the usual
 * one refuses files: the XDG_STATE_HOME fallback, then a private folder under XDG_RUNTIME_DIR,
 * else the console only, with one warning that names the folders tried.
 */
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

// The stamp every line gets while the DrivenClock stands at 2026-03-27 08:15:02, written with
// microseconds and a Z suffix.
const std::string kStamp = "2026-03-27T08:15:02.000000Z";

// Builds one expected output line: stamp, level padded to five characters (hence two spaces before
// INFO), target, colon, message.
std::string info_line(const std::string& target, const std::string& message) {
  return kStamp + "  INFO " + target + ": " + message + "\n";
}

}  // namespace

TEST(Logging, InstallPrunesThenWritesTheBannerToConsoleAndDailyFile) {
  // An unset TANDREL_LOG leaves the default filter, which passes INFO but not DEBUG, as the
  // expected text below shows.
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  auto folder = dir / "logs";
  fs::create_directories(folder);
  std::ofstream(folder / "old.log") << "x";
  // Dates old.log eight days before the clock's date; the test expects install_logging to delete
  // it.
  fs::last_write_time(folder / "old.log", std::chrono::file_clock::from_sys(utc(2026, 3, 19, 0, 0, 0)));
  DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));

  auto logging = tandrel::log::install_logging({folder, clock.clock(), console_file(dir / "console")});
  LOG_DEBUG("tandrel_app_lib", "not shown");
  LOG_INFO("tandrel_app_lib::bridge", "Gear {} -> {}", 3, 4);
  // drain waits until the queued lines are written, so both outputs can be read straight after.
  ASSERT_TRUE(logging.drain());

  const std::string rule(60, '=');
  // The banner is five INFO lines framed by two rules of 60 '=', followed by the one LOG_INFO line
  // with its arguments filled in as "Gear 3 -> 4".
  const std::string expected = info_line("tandrel_app_lib", rule) +
                               info_line("tandrel_app_lib", "Tandrel v1.3.3 starting") +
                               info_line("tandrel_app_lib", "linux | x86_64") +
                               info_line("tandrel_app_lib", "Log directory: " + folder.string()) +
                               info_line("tandrel_app_lib", rule) + info_line("tandrel_app_lib::bridge", "Gear 3 -> 4");
  EXPECT_EQ(logging.log_folder(), folder);
  EXPECT_FALSE(fs::exists(folder / "old.log"));
  EXPECT_EQ(read_file(folder / "tandrel.log.2026-03-27"), expected);
  EXPECT_EQ(read_file(dir / "console"), expected);

  // After stop the log macros still run, but nothing more reaches the file.
  ASSERT_TRUE(logging.stop());
  LOG_INFO("tandrel_app_lib", "after stop");
  EXPECT_EQ(read_file(folder / "tandrel.log.2026-03-27"), expected);
}

TEST(Logging, ConsoleIsColouredUnlessNoColorHoldsText) {
  // Three NO_COLOR states: unset, empty and set. Colour is expected only for the first two.
  for (const char* value : {static_cast<const char*>(nullptr), "", "1"}) {
    ScopedEnv no_color("NO_COLOR", value);
    const tandrel::test::TempFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
    auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
    ASSERT_TRUE(logging.drain());
    bool coloured = value == nullptr || *value == '\0';
    // On the console the padded level " INFO" is wrapped in the green (32) and reset escape codes.
    EXPECT_EQ(read_file(dir / "console").find("\x1b[32m INFO\x1b[0m") != std::string::npos, coloured)
        << (value ? value : "unset");
    // The daily file never gets escape codes, whatever NO_COLOR holds.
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
  // Each row gives the directives, then whether the INFO banner, the TRACE line under
  // tandrel_app_lib::ble and the INFO line from tandrel::mdns appear. With
  // "warn,tandrel_app_lib::ble=trace" the warn default hides both INFO lines, while the ble
  // directive also covers its ::adapter child. "verbose" is no level, so the whole value is
  // dropped, and the default filter then shows the banner but neither of the other lines.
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
    // Both outputs must agree with the row; the filter is not applied to just one of them.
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
  // Points the fallback at a folder inside the scratch area, so the test knows where the log
  // should land.
  ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
  DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));

  auto logging = tandrel::log::install_logging({dir / "logs", clock.clock(), console_file(dir / "console")});
  ASSERT_TRUE(logging.drain());
  // The fallback is XDG_STATE_HOME joined with Tandrel/logs.
  const fs::path fallback = dir / "state" / "Tandrel" / "logs";
  EXPECT_EQ(logging.log_folder(), fallback);
  const std::string notice =
      "Cannot write into the log folder " + (dir / "logs").string() + "; the log goes to " + fallback.string();
  const std::string console = read_file(dir / "console");
  EXPECT_NE(console.find(notice), std::string::npos) << console;
  // First and last match fall at the same place, so the notice is given exactly once.
  EXPECT_EQ(console.find(notice), console.rfind(notice));
  // The fallback file holds exactly what the console got, the notice included.
  EXPECT_EQ(read_file(fallback / "tandrel.log.2026-03-27"), console);
  ASSERT_TRUE(logging.stop());
}

// Sound behaviour: when the usual folder takes no files the log goes to the fallback, and when the
// fallback is that same folder (an installed program's) to the program's private temporary
// folder; the console names each folder tried once.
TEST(Logging, EachFolderTriedIsNamedOnceAndThePrivateFolderFollowsAFallbackThatIsTheSame) {
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  const tandrel::test::TempFolder scratch;
  const fs::path& dir = scratch.path();
  // A link to /proc stands for a folder that takes no files: it refuses new files, to root too.
  fs::create_symlink("/proc", dir / "proc");
  fs::create_directories(dir / "refusing-state" / "Tandrel");
  fs::create_symlink("/proc", dir / "refusing-state" / "Tandrel" / "logs");
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "refusing-run" / "Tandrel");
  // Leaves the Tandrel folder under refusing-run open to its owner only; its logs entry is again a
  // link to /proc.
  fs::permissions(dir / "refusing-run" / "Tandrel", fs::perms::owner_all);
  fs::create_symlink("/proc", dir / "refusing-run" / "Tandrel" / "logs");
  // A usual folder equal to XDG_STATE_HOME/Tandrel/logs marks an installed program, whose fallback
  // would be that very folder.
  const fs::path installed_refusing = dir / "refusing-state" / "Tandrel" / "logs";

  // Notice expected when, after the usual folder refused, a later folder takes files.
  const auto went_to = [](const fs::path& refused, const fs::path& folder) {
    return "Cannot write into the log folder " + refused.string() + "; the log goes to " + folder.string();
  };
  // Notice expected when both folders tried refuse files and only the console is left.
  const auto console_only = [](const fs::path& refused, const fs::path& folder) {
    return "Cannot write into the log folder " + refused.string() + " nor into " + folder.string() +
           "; the log goes to the console only";
  };
  struct Case {
    const char* what;
    fs::path usual;
    fs::path state_home;
    fs::path runtime;
    fs::path folder;
    std::string notice;  // empty: none
    bool written;
  };
  // Trace of the fourth row: the usual dir/proc refuses, the fallback dir/proc/Tandrel/logs lies
  // under the same link and refuses too, so the log goes to the console only and log_folder
  // reports that fallback. In the last row the runtime folder is /proc, so no private folder can
  // be made, log_folder stays the refused usual folder and the notice names only it.
  const Case cases[] = {
      {"usual takes files", dir / "usual", dir / "state", dir / "run", dir / "usual", "", true},
      {"installed, usual takes files", dir / "state" / "Tandrel" / "logs", dir / "state", dir / "run",
       dir / "state" / "Tandrel" / "logs", "", true},
      {"usual refuses, fallback elsewhere takes files", dir / "proc", dir / "state", dir / "run",
       dir / "state" / "Tandrel" / "logs", went_to(dir / "proc", dir / "state" / "Tandrel" / "logs"), true},
      {"usual refuses, fallback elsewhere refuses too", dir / "proc", dir / "proc", dir / "run",
       dir / "proc" / "Tandrel" / "logs", console_only(dir / "proc", dir / "proc" / "Tandrel" / "logs"), false},
      {"installed, usual refuses, private folder takes files", installed_refusing, dir / "refusing-state",
       dir / "run", dir / "run" / "Tandrel" / "logs", went_to(installed_refusing, dir / "run" / "Tandrel" / "logs"),
       true},
      {"installed, usual refuses, private folder refuses too", installed_refusing, dir / "refusing-state",
       dir / "refusing-run", dir / "refusing-run" / "Tandrel" / "logs",
       console_only(installed_refusing, dir / "refusing-run" / "Tandrel" / "logs"), false},
      {"installed, usual refuses, no private folder", installed_refusing, dir / "refusing-state", "/proc",
       installed_refusing,
       "Cannot write into the log folder " + installed_refusing.string() + "; the log goes to the console only",
       false},
  };
  for (const auto& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.state_home.string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.string());
    DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
    const fs::path console_path = dir / "console";
    auto logging = tandrel::log::install_logging({c.usual, clock.clock(), console_file(console_path)});
    ASSERT_TRUE(logging.drain()) << c.what;
    EXPECT_EQ(logging.log_folder(), c.folder) << c.what;
    const std::string console = read_file(console_path);
    const auto warned = console.find("Cannot write into the log folder");
    if (c.notice.empty()) {
      EXPECT_EQ(warned, std::string::npos) << c.what << "\n" << console;
    } else {
      // The notice comes as a whole WARN line from the tandrel_app_lib target.
      EXPECT_NE(console.find(" WARN tandrel_app_lib: " + c.notice + "\n"), std::string::npos) << c.what << "\n"
                                                                                             << console;
      // Only one such notice is given, even when two folders were tried.
      EXPECT_EQ(warned, console.rfind("Cannot write into the log folder")) << c.what;
    }
    std::error_code ec;
    // The error_code overload yields false instead of throwing when the path runs into /proc or
    // does not exist.
    EXPECT_EQ(fs::is_regular_file(c.folder / "tandrel.log.2026-03-27", ec), c.written) << c.what;
    logging.stop();
  }
}

// Sound behaviour: what is not a regular file in the place of today's file or of crash.log makes
// the folder one that takes no files: the log goes to the fallback, start-up never waits on it,
// and nothing is written through it.
TEST(Logging, NoRegularFileInPlaceOfTheDailyFileOrCrashLogSendsTheLogToTheFallback) {
  ScopedEnv filter("TANDREL_LOG", nullptr);
  ScopedEnv no_color("NO_COLOR", "1");
  using tandrel::test::PlantedNode;
  // Plants each node kind first in place of today's daily file, then in place of crash.log, inside
  // the usual folder.
  for (const char* name : {"tandrel.log.2026-03-27", "crash.log"}) {
    for (const auto kind : PlantedNode::kAll) {
      const tandrel::test::TempFolder scratch;
      const fs::path& dir = scratch.path();
      fs::create_directories(dir / "logs");
      const PlantedNode node(kind, dir / "logs" / name);
      ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
      DrivenClock clock(utc(2026, 3, 27, 8, 15, 2));
      // install_logging runs in a child process so the parent can judge how it ended;
      // describe_child_end explains any end other than a clean exit 0.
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
      // The fallback gets today's file, and the planted node is neither replaced nor written.
      EXPECT_TRUE(fs::is_regular_file(fallback / "tandrel.log.2026-03-27", ec)) << what;
      EXPECT_TRUE(node.untouched()) << what;
    }
  }
}
