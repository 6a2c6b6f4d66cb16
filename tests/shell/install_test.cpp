// The installation `make install` makes (its install rules, run by cmake --install into a
// temporary prefix): the files, the program started from its desktop entry's Exec line under Xvfb,
// where an installed program writes its logs, and an update of the installation through the
// main window's banner against a loopback HTTPS server, signed with a throwaway key.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <span>
#include <sstream>
#include <thread>

#include "shell/support/program_run.hpp"
#include "support/platform/child_process.hpp"
#include "support/platform/engine_sanitizers.hpp"
#include "support/platform/webdriver.hpp"
#include "support/platform/x_display.hpp"
#include "support/temp_folder.hpp"
#include "webview/minisign.hpp"
#include "webview/support/update_fixture.hpp"
#include "webview/update_manifest.hpp"
#include "webview/update_package.hpp"
#include "webview/updater.hpp"

namespace tandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The big-endian width and height of a PNG file's header.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  // Reads four bytes from i as one big-endian number; each char goes through unsigned char first
  // so a byte of 0x80 or more does not sign-extend into the upper bits. For example, bytes 00 00
  // 01 00 give 256.
  auto at = [&](std::size_t i) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[i])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[i + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[i + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[i + 3]));
  };
  // At least 24 bytes are needed because at(20) reads bytes 20 to 23; width and height sit at
  // offsets 16 and 20, after the 8-byte signature and the IHDR chunk's length and type. A short or
  // non-PNG file gives {0, 0}, so the size checks fail instead of reading past the end.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {at(16), at(20)};
}

// Returns the raw text after "key=" on the first line that starts with it, with no key-file
// unescaping, or an empty string when no line does. Matching on the prefix plus "=" keeps "Name"
// from matching a line like "NameX=".
std::string entry_value(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// The command line of a desktop entry's Exec line as desktop environments read it: the value
// unescaped by the key file rules, then split by the shell's quoting rules.
std::vector<std::string> exec_command(const fs::path& entry_file) {
  // Stays empty when the file does not load, has no Exec key or the value does not parse, so a
  // comparison against the expected command fails.
  std::vector<std::string> argv;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, entry_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // g_key_file_get_string applies the key-file escapes, so a doubled backslash in the file
    // arrives here as a single one before the shell-style split.
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** parsed = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
      for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
      g_strfreev(parsed);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

// Runs cmake --install for the build tree into `prefix`, writing its output to `log`; each path is
// put in single quotes so a prefix with spaces or $ reaches cmake whole.
bool install_into(const fs::path& prefix, const fs::path& log) {
  return run_command(
      std::string("'") + TANDREL_CMAKE + "' --install '" + TANDREL_BINARY_DIR + "' --prefix '" + prefix.string() + "'",
      log);
}

// Concatenates every "tandrel.log.*" file in `folder`, in sorted name order so the text keeps the
// files' order. A missing folder sets ec and gives an empty string.
std::string all_logs(const fs::path& folder) {
  std::string text;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (file.filename().string().starts_with("tandrel.log.")) text += read_file(file);
  }
  return text;
}

class Installed : public ::testing::Test {
 protected:
  // Each test gets a fresh installation under its own temporary home. The runtime folder is made
  // owner-only, as XDG_RUNTIME_DIR requires.
  void SetUp() override {
    prefix = home.path() / "prefix";
    ASSERT_TRUE(install_into(prefix, home / "install.log")) << read_file(home / "install.log");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
  }

  std::map<std::string, std::string> environment(const XDisplay* display) const {
    // A null display leaves DISPLAY empty, for a start with no X server. The XDG folders all point
    // into the temporary home, so the installed program's config, data and logs land there. The
    // update endpoint is loopback port 9, so a default start never reaches a real server.
    std::map<std::string, std::string> env{{"DISPLAY", display ? display->name() : ""},
            {"WAYLAND_DISPLAY", ""},
            {"NO_AT_BRIDGE", "1"},
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_STATE_HOME", (home / "state").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"WEBVIEW2_USER_DATA_FOLDER", (home / "webview-data").string()},
            {"TANDREL_BLE", "sim"},
            {"TANDREL_LOG", "info,tandrel_app_lib=debug"},
            {"NO_COLOR", "1"},
            {"TANDREL_UPDATE_ENDPOINT", "https://127.0.0.1:9/latest.json"}};
    // std::map::merge leaves keys that are already present in the source map, so the sanitizer
    // options cannot override the entries above.
    env.merge(engine_sanitizer_options());
    return env;
  }

  // Where an installed program writes its logs: XDG_STATE_HOME from environment() followed by the
  // program's own folders.
  fs::path logs() const { return home / "state" / "Tandrel" / "logs"; }

  // Rereads all the log files every 50 ms until `text` shows up in any of them or `limit` passes.
  bool wait_for_log(const std::string& text, std::chrono::seconds limit = kEventLimit) const {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
      if (all_logs(logs()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempFolder home;
  fs::path prefix;
};

TEST_F(Installed, LaysOutTheProgramItsDesktopEntryAndIconsFromOneDrawing) {
  struct stat st {};
  ASSERT_EQ(::stat((prefix / "bin/tandrel").c_str(), &st), 0);
  // 0100 is the owner's execute bit.
  EXPECT_NE(st.st_mode & 0100, 0u);
  const std::string entry = read_file(prefix / "share/applications/tandrel.desktop");
  EXPECT_EQ(entry_value(entry, "Type"), "Application");
  EXPECT_EQ(entry_value(entry, "Name"), "Tandrel");
  // The prefix here has no space or reserved character, so the Exec line is the bare path with no
  // quoting.
  EXPECT_EQ(entry_value(entry, "Exec"), (prefix / "bin/tandrel").string());
  EXPECT_EQ(entry_value(entry, "Icon"), "tandrel");
  EXPECT_EQ(entry_value(entry, "StartupWMClass"), "Tandrel");
  // Each hicolor size must exist, and its PNG header must give that size as both width and height.
  for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const fs::path png = prefix / "share/icons/hicolor" / name / "apps/tandrel.png";
    ASSERT_TRUE(fs::exists(png)) << png;
    EXPECT_EQ(png_size(read_file(png)), std::make_pair(size, size)) << png;
  }
}

TEST_F(Installed, StartsFromTheDesktopEntrysExecLineWithItsClassIconAndLogsInTheStateFolder) {
  auto display = XDisplay::start();
  ASSERT_TRUE(display) << display.error();
  const auto exec = exec_command(prefix / "share/applications/tandrel.desktop");
  // The parsed Exec line must be exactly one argument, the installed program, as a desktop
  // environment would launch it.
  ASSERT_EQ(exec, std::vector<std::string>{(prefix / "bin/tandrel").string()});
  ChildProcess program;
  ASSERT_TRUE(program.start(exec, environment(display->get()), -1, (home / "output.txt").string()));
  ASSERT_TRUE(wait_for_log("Bridge orchestrator starting")) << read_file(home / "output.txt");
  EXPECT_NE(all_logs(logs()).find("Log directory: " + logs().string()), std::string::npos) << all_logs(logs());
  bool shown = false;
  // Polls for up to 30 s until a window titled "Tandrel" can be seen on the private display.
  for (auto deadline = std::chrono::steady_clock::now() + 30s; !shown && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(50ms)) {
    shown = (*display)->window_viewable("Tandrel");
  }
  ASSERT_TRUE(shown) << all_logs(logs());
  // The windows' class is the one the desktop entry names; each window carries the icon.
  const std::string xprop = "xprop -len 16 -display " + (*display)->name() + " -name Tandrel WM_CLASS _NET_WM_ICON";
  ASSERT_TRUE(run_command(xprop, home / "xprop.txt")) << read_file(home / "xprop.txt");
  const std::string properties = read_file(home / "xprop.txt");
  // The instance name is "tandrel" and the class is "Tandrel", the class the desktop entry's
  // StartupWMClass names.
  EXPECT_NE(properties.find("WM_CLASS(STRING) = \"tandrel\", \"Tandrel\""), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos) << properties;
  // Nothing is written into the folder of programs.
  EXPECT_FALSE(fs::exists(prefix / "bin/logs"));
  program.stop();
}

// Sound behaviour: a prefix with a space or a character the Exec rules reserve is quoted as the
// updater quotes it, so desktop environments read the installed program back whole.
TEST(InstallPrefix, WithASpaceIsQuotedInTheExecLine) {
  TempFolder dir;
  const fs::path prefix = dir / "my $prefix";
  ASSERT_TRUE(install_into(prefix, dir / "install.log")) << read_file(dir / "install.log");
  const fs::path entry = prefix / "share/applications/tandrel.desktop";
  const std::string program = (prefix / "bin/tandrel").string();
  // The Exec value is in double quotes with the $ escaped; in the file the backslash is doubled by
  // the key-file rules. Unescaping gives \$, which shell parsing inside double quotes turns back
  // into $.
  EXPECT_EQ(entry_value(read_file(entry), "Exec"), "\"" + dir.path().string() + "/my \\\\$prefix/bin/tandrel\"");
  EXPECT_EQ(exec_command(entry), std::vector<std::string>{program});
}

TEST_F(Installed, AFailedStartIsReportedInTheStateFolder) {
  ChildProcess program;
  // A null display leaves DISPLAY empty, so this start does not show the error dialog. It must
  // exit with 1 and write its report into the state folder, never beside the program.
  auto env = environment(nullptr);
  env["TANDREL_TEST_FAULT"] = "startup";
  ASSERT_TRUE(program.start({(prefix / "bin/tandrel").string()}, env, -1, (home / "output.txt").string()));
  EXPECT_EQ(program.wait(kEventLimit), std::optional<int>(1)) << read_file(home / "output.txt");
  EXPECT_EQ(read_file(home / "state/Tandrel/startup-error.txt"),
            "Tandrel failed to start:\n\nstart-up failure requested by TANDREL_TEST_FAULT");
  EXPECT_FALSE(fs::exists(prefix / "bin/startup-error.txt"));
  EXPECT_FALSE(fs::exists(prefix / "bin/logs"));
}

TEST_F(Installed, UpdatesItselfFromTheBannerAndRestartsIntoTheNewProgram) {
  // Without this build option the program would not take the test CA from the environment, and the
  // download from the loopback HTTPS server could not be verified.
  ASSERT_TRUE(webview::test_ca_variable_honoured())
      << "the tests' build must be configured with TANDREL_UPDATER_TEST_CA=ON (make test does)";
  auto server = UpdateServer::start();
  ASSERT_TRUE(server) << server.error();
  auto keys = make_minisign_keys(home.path(), "throwaway");
  ASSERT_TRUE(keys) << keys.error();

  // The new version: a stand-in program that records how it was started.
  const std::string top = "tandrel-9.9.9-linux-x86_64/";
  const std::string stand_in = "#!/bin/sh\necho \"$0\" > \"$HOME/restarted\"\n";
  write_file((*server)->root() / "package.tar.gz",
             make_tar_gz({{top + "bin/tandrel", stand_in, 0755},
                          {top + "share/applications/tandrel.desktop", "[Desktop Entry]\nName=Tandrel\nExec=tandrel\n"},
                          {top + "share/icons/hicolor/32x32/apps/tandrel.png", "new icon"}}));
  auto signature =
      minisign_sign(*keys, (*server)->root() / "package.tar.gz", false, "tandrel-9.9.9-linux-x86_64.tar.gz");
  ASSERT_TRUE(signature) << signature.error();
  // The manifest lists the package under the linux-x86_64 platform, with the server's URL and the
  // base64 of the signature file made with the throwaway key.
  const nlohmann::json manifest{
      {"version", "9.9.9"},
      {"notes", "test"},
      {"pub_date", "2026-12-16T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", (*server)->url("package.tar.gz")}, {"signature", base64(*signature)}}}}}};
  write_file((*server)->root() / "latest.json", manifest.dump());

  auto display = XDisplay::start();
  ASSERT_TRUE(display) << display.error();
  auto env = environment(display->get());
  env["TANDREL_AUTOMATION"] = "1";
  env["TANDREL_UPDATE_ENDPOINT"] = (*server)->url("latest.json");
  env[webview::kUpdateTestCaVariable] = (*server)->ca_file().string();
  // Points the program at the throwaway public key, so it accepts the signature made above.
  env[webview::kUpdateTestKeyVariable] = keys->public_base64;
  auto driver = WebDriver::start(env, (home / "driver.txt").string());
  ASSERT_TRUE(driver) << driver.error();
  auto opened = (*driver)->new_session((prefix / "bin/tandrel").string());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(wait_for_log("Update available: 9.9.9")) << all_logs(logs());
  ASSERT_TRUE((*driver)->switch_to_route("/"));
  // wait_for reruns the script until it returns true; the button appears only once the program has
  // found the update.
  auto offered = (*driver)->wait_for(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Update & Restart');");
  ASSERT_TRUE(offered && *offered == true) << read_file(home / "driver.txt");
  auto clicked = (*driver)->execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Update & Restart').click();"
      "return true;");
  ASSERT_TRUE(clicked) << clicked.error();

  // The page restarts the program once the update is in: the stand-in runs from the installation.
  bool restarted = false;
  // Polls for up to 60 s for the restarted file, which gives time for the download, the check, the
  // install and the restart.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !restarted && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
    restarted = fs::exists(home / "restarted");
  }
  ASSERT_TRUE(restarted) << all_logs(logs()) << read_file(home / "driver.txt");
  // $0 is the installed path, so the restart ran the new program from the prefix.
  EXPECT_EQ(read_file(home / "restarted"), (prefix / "bin/tandrel").string() + "\n");
  EXPECT_EQ(read_file(prefix / "bin/tandrel"), stand_in);
  EXPECT_EQ(read_file(prefix / "share/icons/hicolor/32x32/apps/tandrel.png"), "new icon");
  // The package's entry says Exec=tandrel, yet the installed entry names the full path: the
  // installed Exec line is written for this prefix, not copied from the package.
  EXPECT_EQ(entry_value(read_file(prefix / "share/applications/tandrel.desktop"), "Exec"),
            (prefix / "bin/tandrel").string());
  EXPECT_NE(all_logs(logs()).find("Update 9.9.9 installed in " + prefix.string()), std::string::npos)
      << all_logs(logs());
}

}  // namespace
}  // namespace tandrel::test

namespace tandrel::test {
namespace {

// `make package` (scripts/package.sh) over the tests' build, signed with a throwaway key: the
// updater's own readers accept what it writes.
TEST(Package, ArchiveSignatureAndManifestAreWhatTheUpdaterReads) {
  TempFolder dir;
  auto keys = make_minisign_keys(dir.path(), "throwaway");
  ASSERT_TRUE(keys) << keys.error();
  // package.sh reads the signing key, version, release URL and notes from the environment and
  // writes its archive, signature and latest.json into out.
  const std::string command = "SIGNING_KEY='" + keys->secret_file.string() +
                              "' VERSION=9.9.9 RELEASE_URL=https://127.0.0.1:9/dl NOTES='Test notes' bash '" +
                              TANDREL_SOURCE_DIR + "/scripts/package.sh' '" + TANDREL_BINARY_DIR + "' '" +
                              (dir / "out").string() + "'";
  ASSERT_TRUE(run_command(command, dir / "package.log")) << read_file(dir / "package.log");

  // The outer result says whether the manifest parsed; the inner optional holds the offer, which
  // must be present for version 9.9.9 when the running version is 1.3.3.
  auto offer = webview::read_update_manifest(read_file(dir / "out/latest.json"), "1.3.3");
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "9.9.9");
  EXPECT_EQ((*offer)->notes, "Test notes");
  // The download URL is RELEASE_URL followed by the archive's name.
  EXPECT_EQ((*offer)->url, "https://127.0.0.1:9/dl/tandrel-9.9.9-linux-x86_64.tar.gz");
  EXPECT_EQ((*offer)->signature, read_file(dir / "out/tandrel-9.9.9-linux-x86_64.tar.gz.minisig"));

  const std::string archive = read_file(dir / "out/tandrel-9.9.9-linux-x86_64.tar.gz");
  // Views the archive's bytes in place for the verifier and the package reader.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  auto key = webview::decode_minisign_public_key(keys->public_base64);
  auto signature = webview::parse_minisign_signature((*offer)->signature);
  ASSERT_TRUE(key && signature);
  // The signature must be prehashed, with the archive's name as its trusted comment, as the update
  // test above signs its own package.
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "tandrel-9.9.9-linux-x86_64.tar.gz");
  EXPECT_TRUE(webview::verify_minisign(*key, *signature, bytes));

  auto files = webview::read_update_package(bytes);
  ASSERT_TRUE(files) << files.error();
  std::map<std::string, const webview::PackageFile*> by_path;
  // The pointers point into *files, which stays alive until the end of the test.
  for (const auto& file : *files) by_path[file.path] = &file;
  ASSERT_TRUE(by_path.contains("bin/tandrel"));
  EXPECT_EQ(by_path["bin/tandrel"]->mode, 0755u);
  // The packaged program must be the size of the built one.
  EXPECT_EQ(by_path["bin/tandrel"]->bytes.size(), fs::file_size(TANDREL_PROGRAM));
  ASSERT_TRUE(by_path.contains("share/applications/tandrel.desktop"));
  // In the package the desktop entry runs the bare name; the install test above shows it rewritten
  // to the full path.
  EXPECT_EQ(entry_value(by_path["share/applications/tandrel.desktop"]->bytes, "Exec"), "tandrel");
  EXPECT_EQ(entry_value(by_path["share/applications/tandrel.desktop"]->bytes, "StartupWMClass"), "Tandrel");
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    EXPECT_TRUE(by_path.contains(std::string("share/icons/hicolor/") + size + "/apps/tandrel.png")) << size;
  }
}

}  // namespace
}  // namespace tandrel::test
