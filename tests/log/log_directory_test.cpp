#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "log/log_directory.hpp"
#include "support/scoped_env.hpp"
#include "util/paths.hpp"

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
  std::filesystem::permissions(base, std::filesystem::perms::owner_all);
  {
    tandrel::test::ScopedEnv state("XDG_STATE_HOME", (base / "state").string());
    EXPECT_EQ(tandrel::log::fallback_log_directory(), base / "state" / "Tandrel" / "logs");
  }
  tandrel::test::ScopedEnv state("XDG_STATE_HOME", nullptr);
  tandrel::test::ScopedEnv home("HOME", nullptr);
  tandrel::test::ScopedEnv runtime("XDG_RUNTIME_DIR", base.string());
  EXPECT_EQ(tandrel::log::fallback_log_directory(), base / "Tandrel" / "logs");
  std::filesystem::remove_all(base);
}
