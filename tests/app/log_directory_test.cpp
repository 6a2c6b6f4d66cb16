/*
 * Checks that log_directory is the logs folder beside the running executable, exists after the
 * call, and is the same path when asked again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/log_directory.hpp"
#include "app/paths.hpp"

TEST(LogDirectory, IsTheLogsFolderBesideTheExecutableCreatedOnDemand) {
  auto exe = tandrel::app::executable_path();
  ASSERT_TRUE(exe);
  auto folder = tandrel::app::log_directory();
  EXPECT_EQ(folder, exe->parent_path() / "logs");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Asking again finds the existing folder.
  EXPECT_EQ(tandrel::app::log_directory(), folder);
}
