// Reading a package's files from its archive bytes, and putting them in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_folder.hpp"
#include "webview/desktop_entry.hpp"
#include "webview/process_control.hpp"
#include "webview/support/update_fixture.hpp"
#include "webview/update_install.hpp"
#include "webview/update_package.hpp"

namespace tandrel::webview {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::read_file;
using test::write_file;

// A byte view over the string's own storage, with no copy; it is valid only while the string
// lives.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every good entry sits under this top folder, which read_update_package strips from the paths it
// returns.
const std::string kTop = "tandrel-1.4.0-linux-x86_64/";

// Two folders and three files; the icon is stored with mode 0600 to show how modes come back.
std::vector<ArchiveEntry> good_entries() {
  return {{kTop, "", 0755, ArchiveEntry::Folder},
          {kTop + "bin/", "", 0755, ArchiveEntry::Folder},
          {kTop + "bin/tandrel", "#!/bin/sh\necho new\n", 0755},
          {kTop + "share/applications/tandrel.desktop", "[Desktop Entry]\nExec=tandrel\n", 0644},
          {kTop + "share/icons/hicolor/16x16/apps/tandrel.png", std::string("\x89PNG\0new", 8), 0600}};
}

TEST(UpdatePackage, ReadsEveryFileBelowTheTopFolder) {
  auto files = read_update_package(bytes(test::make_tar_gz(good_entries())));
  ASSERT_TRUE(files) << files.error();
  // Only the three files come back, in archive order; folders are not listed.
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].path, "bin/tandrel");
  EXPECT_EQ((*files)[0].bytes, "#!/bin/sh\necho new\n");
  EXPECT_EQ((*files)[0].mode, 0755u);
  EXPECT_EQ((*files)[1].path, "share/applications/tandrel.desktop");
  EXPECT_EQ((*files)[2].bytes, std::string("\x89PNG\0new", 8));
  // The icon stored as 0600 is returned as 0644.
  EXPECT_EQ((*files)[2].mode, 0644u);
}

TEST(UpdatePackage, RefusesUnsafeOrIncompleteArchives) {
  // Each case adds one bad entry to an otherwise good archive, so the error can only come from
  // that entry; the last case is built alone so that it lacks the program.
  auto with = [](ArchiveEntry extra) {
    auto entries = good_entries();
    entries.push_back(std::move(extra));
    return entries;
  };
  const std::pair<std::vector<ArchiveEntry>, std::string> cases[] = {
      {with({kTop + "../escape", "x"}), "unsafe path"},
      {with({"/etc/passwd", "x"}), "unsafe path"},
      {with({kTop + "bin/./tandrel2", "x"}), "unsafe path"},
      {with({"other-top/bin/x", "x"}), "outside its folder"},
      {with({kTop + "bin/link", "", 0777, ArchiveEntry::Link, "/etc/passwd"}), "not a plain file"},
      {with({kTop + "bin/tandrel", "again", 0755}), "twice"},
      {{{kTop + "share/applications/tandrel.desktop", "x"}}, "holds no bin/tandrel"},
  };
  for (const auto& [entries, error] : cases) {
    auto files = read_update_package(bytes(test::make_tar_gz(entries)));
    ASSERT_FALSE(files) << error;
    EXPECT_NE(files.error().find(error), std::string::npos) << files.error();
  }
  // Cut inside a file's data (bytes that do not compress away).
  std::string noise(200000, '\0');
  // Each byte is the top byte of a 64-bit multiply-and-add sequence, so the 200000 bytes barely
  // compress and half the archive ends inside their data.
  std::uint64_t x = 1;
  for (char& c : noise) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(x >> 56);
  }
  auto entries = good_entries();
  entries.emplace_back(kTop + "share/noise", noise);
  std::string archive = test::make_tar_gz(entries);
  // The whole archive is accepted, so the refusal below comes from the cut alone.
  ASSERT_TRUE(read_update_package(bytes(archive)));
  EXPECT_FALSE(read_update_package(bytes(archive.substr(0, archive.size() / 2))));
  EXPECT_FALSE(read_update_package(bytes("not an archive at all")));
}

TEST(UpdateInstall, ReplacesEveryFileAndCreatesMissingFolders) {
  test::TempFolder prefix;
  fs::create_directories(prefix / "bin");
  write_file(prefix / "bin/tandrel", "old program");
  ::chmod((prefix / "bin/tandrel").c_str(), 0700);
  auto files = read_update_package(bytes(test::make_tar_gz(good_entries())));
  ASSERT_TRUE(files);
  ASSERT_TRUE(install_package_files(prefix.path(), *files));
  EXPECT_EQ(read_file(prefix / "bin/tandrel"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(prefix / "share/applications/tandrel.desktop"), "[Desktop Entry]\nExec=tandrel\n");
  struct stat st {};
  ASSERT_EQ(::stat((prefix / "bin/tandrel").c_str(), &st), 0);
  // The old file's 0700 is replaced by the package's 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing is left beside the targets.
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    // Names holding ".update-" are the install's temporary files beside each target.
    EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
  }
}

// Sound behaviour: what an update that was killed left beside its targets goes with the next
// update; files of other names stay.
TEST(UpdateInstall, RemovesWhatAnUpdateThatWasCutShortLeftBesideItsTargets) {
  test::TempFolder prefix;
  // Leftovers are a dot, the name of a file the package holds, ".update-" and digits, placed
  // beside that file.
  const std::vector<std::string> leftovers{"bin/.tandrel.update-4242", "bin/.tandrel.update-1",
                                           "share/applications/.tandrel.desktop.update-77"};
  // Each kept name breaks that form: no digits, a non-digit suffix, a name the package does not
  // hold, or no leading dot.
  const std::vector<std::string> kept{"bin/.tandrel.update-", "bin/.tandrel.update-12x", "bin/.other.update-4242",
                                      "bin/tandrel.update-4242"};
  for (const auto& name : leftovers) {
    fs::create_directories((prefix / name).parent_path());
    write_file(prefix / name, "half");
  }
  for (const auto& name : kept) write_file(prefix / name, "not ours");
  auto files = read_update_package(bytes(test::make_tar_gz(good_entries())));
  ASSERT_TRUE(files);
  ASSERT_TRUE(install_package_files(prefix.path(), *files));
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(prefix / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_file(prefix / name), "not ours") << name;
  EXPECT_EQ(read_file(prefix / "bin/tandrel"), "#!/bin/sh\necho new\n");
}

TEST(UpdateInstall, AFailureBeforeTheRenamesChangesNothing) {
  test::TempFolder prefix;
  fs::create_directories(prefix / "bin");
  write_file(prefix / "bin/tandrel", "old program");
  // A folder where the package has a file: nothing is replaced, nothing is left behind.
  fs::create_directories(prefix / "share/applications/tandrel.desktop");
  auto files = read_update_package(bytes(test::make_tar_gz(good_entries())));
  ASSERT_TRUE(files);
  // The install fails on the folder at the desktop path; bin/tandrel comes earlier in the package
  // yet is still old, so no file is replaced until every file is ready.
  auto installed = install_package_files(prefix.path(), *files);
  ASSERT_FALSE(installed);
  EXPECT_EQ(read_file(prefix / "bin/tandrel"), "old program");
  // Nor are missing folders created for later files.
  EXPECT_FALSE(fs::exists(prefix / "share/icons/hicolor/16x16/apps/tandrel.png"));
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
  }
}

TEST(UpdateInstall, AnInstallationItCannotWriteIsNotSupported) {
  test::TempFolder prefix;
  // A file where the icons' folder would be: that part of the installation cannot be written.
  write_file(prefix / "share", "not a folder");
  // "share" being a file makes share/icons impossible to create; a list holding only bin/tandrel
  // passes, so only the listed paths are checked.
  auto checked = check_installation_writable(prefix.path(), {"bin/tandrel", "share/icons/x.png"});
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("not supported for this installation"), std::string::npos) << checked.error();
  EXPECT_TRUE(check_installation_writable(prefix.path(), {"bin/tandrel"}));
}

TEST(DesktopEntry, ExecNamesTheInstalledProgramQuotedWhereNeeded) {
  const std::string entry = "[Desktop Entry]\nName=Tandrel\nExec=tandrel\n\n[Desktop Action x]\nExec=other\n";
  // Only the Exec in the [Desktop Entry] group is replaced; the action's Exec stays.
  EXPECT_EQ(desktop_entry_with_exec(entry, "/home/r/.local/bin/tandrel"),
            "[Desktop Entry]\nName=Tandrel\nExec=/home/r/.local/bin/tandrel\n\n[Desktop Action x]\nExec=other\n");
  // A path with a space is quoted, its % doubled, and its $ preceded by two backslashes.
  EXPECT_EQ(desktop_entry_with_exec("[Desktop Entry]\nExec=tandrel", "/home/my name/100%/$x/tandrel"),
            "[Desktop Entry]\nExec=\"/home/my name/100%%/\\\\$x/tandrel\"");
}

TEST(Restart, RunsTheReplacedProgramOnceAnUpdateHasRenamedItsFile) {
  // Only a path ending in " (deleted)" with the flag set gives that path without the suffix;
  // otherwise /proc/self/exe is used.
  EXPECT_EQ(restart_executable("/home/r/.local/bin/tandrel (deleted)", true), "/home/r/.local/bin/tandrel");
  EXPECT_EQ(restart_executable("/home/r/.local/bin/tandrel (deleted)", false), "/proc/self/exe");
  EXPECT_EQ(restart_executable("/home/r/.local/bin/tandrel", true), "/proc/self/exe");
}

}  // namespace
}  // namespace tandrel::webview
