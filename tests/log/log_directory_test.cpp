/*
 * Checks where log files go: the logs folder beside the executable, a fallback built from
 * environment variables, and the choice between the two when the preferred folder takes no files.
 * Each case sets the variables it needs through ScopedEnv objects.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "log/log_directory.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "util/paths.hpp"

namespace fs = std::filesystem;

TEST(LogDirectory, IsTheLogsFolderBesideTheExecutableCreatedOnDemand) {
  auto exe = tandrel::util::executable_path();
  ASSERT_TRUE(exe);
  auto folder = tandrel::log::log_directory();
  EXPECT_EQ(folder, exe->parent_path() / "logs");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Asking again finds the existing folder.
  EXPECT_EQ(tandrel::log::log_directory(), folder);
}

TEST(LogDirectory, FallbackUsesLocalDataElseTheRuntimeFolderWithoutDoublingItsName) {
  const auto base = std::filesystem::temp_directory_path() / ("tandrel-logdir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  // Owner-only access, as the XDG base directory convention sets for a runtime folder, which this
  // folder becomes below.
  std::filesystem::permissions(base, std::filesystem::perms::owner_all);
  {
    tandrel::test::ScopedEnv state("XDG_STATE_HOME", (base / "state").string());
    EXPECT_EQ(tandrel::log::fallback_log_directory(), base / "state" / "Tandrel" / "logs");
  }
  tandrel::test::ScopedEnv state("XDG_STATE_HOME", nullptr);
  tandrel::test::ScopedEnv home("HOME", nullptr);
  tandrel::test::ScopedEnv runtime("XDG_RUNTIME_DIR", base.string());
  // With neither XDG_STATE_HOME nor HOME available, the result is the runtime folder plus
  // Tandrel/logs, with no further level added.
  EXPECT_EQ(tandrel::log::fallback_log_directory(), base / "Tandrel" / "logs");
  std::filesystem::remove_all(base);
}

// Sound behaviour: a log folder that exists but takes no files (here a link to /proc, which
// refuses new files even to root) gives way to the fallback, as one that cannot be created does.
TEST(LogDirectory, FolderThatTakesNoFilesGivesWayToTheFallback) {
  const tandrel::test::TempFolder scratch;
  fs::create_symlink("/proc", scratch / "proc");
  struct Case {
    const char* what;
    fs::path preferred;
    fs::path state_home;
    tandrel::log::LogFolderChoice expected;
  };
  // refused names the preferred folder when it was passed over and is empty otherwise. writable is
  // false only when the fallback takes no files either, and the fallback is returned even then.
  const Case cases[] = {
      {"writable", scratch / "logs", scratch / "state", {scratch / "logs", std::nullopt, true}},
      {"takes no files",
       scratch / "proc",
       scratch / "state",
       {scratch / "state" / "Tandrel" / "logs", scratch / "proc", true}},
      {"neither takes files",
       scratch / "proc",
       scratch / "proc",
       {scratch / "proc" / "Tandrel" / "logs", scratch / "proc", false}},
  };
  for (const auto& c : cases) {
    tandrel::test::ScopedEnv state("XDG_STATE_HOME", c.state_home.string());
    const auto choice = tandrel::log::choose_log_directory(c.preferred, std::chrono::system_clock::now());
    EXPECT_EQ(choice.folder, c.expected.folder) << c.what;
    EXPECT_EQ(choice.refused, c.expected.refused) << c.what;
    EXPECT_EQ(choice.writable, c.expected.writable) << c.what;
  }
  // Trying leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(scratch / "logs"));
  EXPECT_TRUE(fs::is_empty(scratch / "state" / "Tandrel" / "logs"));
}
