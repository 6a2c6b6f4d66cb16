/*
 * Checks the per-user folders. private_temp_dir is made under XDG_RUNTIME_DIR with owner-only
 * access and must refuse a symlink standing where it belongs. The config and state folders use
 * their XDG variables and fall back to HOME when a variable is relative or empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "util/paths.hpp"

#include "support/scoped_env.hpp"

namespace fs = std::filesystem;

namespace {

using tandrel::test::ScopedEnv;

// The process id in the name keeps parallel test processes apart. A leftover from an earlier run
// with the same name is removed first.
fs::path fresh_dir(const char* name) {
  auto dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Paths, PrivateTempDirIsCreatedOwnerOnly) {
  auto base = fresh_dir("tandrel-paths");
  ScopedEnv runtime("XDG_RUNTIME_DIR", base.string());
  auto dir = tandrel::util::private_temp_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, base / "Tandrel");
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  // Only the permission bits are compared: 0700 gives the owner read, write and search, and
  // nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(base);
}

TEST(Paths, PrivateTempDirRefusesALinkPlantedInItsPlace) {
  auto base = fresh_dir("tandrel-paths-link");
  fs::create_directory(base / "elsewhere");
  // Tandrel is a symlink to a real folder, so a check that followed links would see a directory;
  // the test expects refusal.
  fs::create_directory_symlink(base / "elsewhere", base / "Tandrel");
  ScopedEnv runtime("XDG_RUNTIME_DIR", base.string());
  EXPECT_FALSE(tandrel::util::private_temp_dir());
  fs::remove_all(base);
}

TEST(Paths, XdgFoldersFollowTheirVariablesAndFallBackToHome) {
  ScopedEnv home("HOME", "/home/rider");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv state("XDG_STATE_HOME", "/state");
    EXPECT_EQ(tandrel::util::roaming_data_dir(), fs::path("/cfg"));
    EXPECT_EQ(tandrel::util::local_data_dir(), fs::path("/state"));
  }
  // A relative path counts as unset, just as an empty value does, so both folders fall back to
  // HOME.
  ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv state("XDG_STATE_HOME", "");
  EXPECT_EQ(tandrel::util::roaming_data_dir(), fs::path("/home/rider/.config"));
  EXPECT_EQ(tandrel::util::local_data_dir(), fs::path("/home/rider/.local/state"));
}
