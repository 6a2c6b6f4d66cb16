/*
 * Checks that installation_prefix returns the folder above bin only when that folder holds
 * share/applications/tandrel.desktop as a file. Also checks that installed_state_dir uses
 * XDG_STATE_HOME and otherwise falls back to HOME/.local/state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "util/installation.hpp"

namespace fs = std::filesystem;

TEST(Installation, AProgramInBinWithItsDesktopEntryBesideIsInstalled) {
  const tandrel::test::TempFolder root;
  fs::create_directories(root / "prefix/bin");
  fs::create_directories(root / "prefix/share/applications");
  fs::create_directories(root / "build/share/applications");
  tandrel::test::write_file(root / "prefix/share/applications/tandrel.desktop", "[Desktop Entry]\n");
  // A desktop entry in the wrong place, or a folder in place of the entry, is no installation.
  fs::create_directories(root / "other/bin");
  // A folder named tandrel.desktop matches the entry's name but is not a file, so other/bin must
  // not count as installed.
  fs::create_directories(root / "other/share/applications/tandrel.desktop");

  EXPECT_EQ(tandrel::util::installation_prefix(root / "prefix/bin/tandrel"), root / "prefix");
  // The program's own file name does not matter: a renamed binary in prefix/bin still gives
  // prefix. The binaries are never created, so only the path and the desktop entry are inspected.
  EXPECT_EQ(tandrel::util::installation_prefix(root / "prefix/bin/renamed"), root / "prefix");
  // The build tree has an entry under build/share, but the program does not sit in a bin folder.
  EXPECT_FALSE(tandrel::util::installation_prefix(root / "build/tandrel"));  // the build tree
  EXPECT_FALSE(tandrel::util::installation_prefix(root / "prefix/tandrel"));
  EXPECT_FALSE(tandrel::util::installation_prefix(root / "other/bin/tandrel"));
  EXPECT_FALSE(tandrel::util::installation_prefix(root / "missing/bin/tandrel"));
}

TEST(Installation, StateFolderFollowsXdgStateHome) {
  {
    tandrel::test::ScopedEnv state("XDG_STATE_HOME", "/state");
    EXPECT_EQ(tandrel::util::installed_state_dir(), fs::path("/state/Tandrel"));
  }
  // With XDG_STATE_HOME unset, the folder comes from HOME: /home/rider plus .local/state/Tandrel.
  tandrel::test::ScopedEnv state("XDG_STATE_HOME", nullptr);
  tandrel::test::ScopedEnv home("HOME", "/home/rider");
  EXPECT_EQ(tandrel::util::installed_state_dir(), fs::path("/home/rider/.local/state/Tandrel"));
}
