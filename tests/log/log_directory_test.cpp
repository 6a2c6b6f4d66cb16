#include <gtest/gtest.h>

#include <filesystem>

#include "log/log_directory.hpp"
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
