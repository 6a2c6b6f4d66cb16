// The log commands: the recent-log text, opening the log folder and lines from the interface.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "ble/support/driven.hpp"
#include "commands/log_bridge.hpp"
#include "commands/settings_logs.hpp"
#include "log/log_directory.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::commands {
namespace {

namespace fs = std::filesystem;
using log::Level;
using Strings = std::vector<std::string>;

// Binary mode keeps "\r\n" and bytes that are not UTF-8 exactly as given.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string numbered(int from, int to, const char* end = "\n") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

// Moves the modification time into the past, so a file written later can still count as the older
// one.
void set_modified(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(RecentLogText, KeepsTheLast500LinesOfTheNewestDailyFileAndAppendsTheCrashReport) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"499 lines", numbered(1, 499), numbered(1, 499)},
      {"501 lines", numbered(1, 501), numbered(2, 501)},
      {"no final line feed", numbered(1, 3) + "last", numbered(1, 3) + "last\n"},
      {"CRLF", numbered(1, 600, "\r\n"), numbered(101, 600)},
      {"empty", "", ""},
      {"blank lines", "\n\n", "\n\n"},
      {"not UTF-8", "ok\n\xff\xfe\n", ""},
  };
  for (const auto& c : cases) {
    test::TempFolder folder;
    // Daily logs carry the "tandrel.log." prefix; the crash report is the separate crash.log.
    write(folder / "tandrel.log.2026-01-01", c.content);
    EXPECT_EQ(recent_log_text(folder.path()), c.expected) << c.name;
    write(folder / "crash.log", "boom\r\nat x\n");
    // The crash report follows a blank line and a header, with its own CRLF kept as written.
    EXPECT_EQ(recent_log_text(folder.path()), c.expected + "\n=== CRASH LOG ===\nboom\r\nat x\n") << c.name;
  }
}

TEST(RecentLogText, TheNewestFileByModificationWinsAndCrashLogAloneIsNothing) {
  test::TempFolder folder;
  // An empty folder and a folder holding only crash.log and other names give the same error: a
  // crash report is only appended to a daily log.
  EXPECT_EQ(recent_log_text(folder.path()), std::unexpected(std::string("No log files found")));
  write(folder / "crash.log", "boom");
  write(folder / "other.log", "x\n");
  EXPECT_EQ(recent_log_text(folder.path()), std::unexpected(std::string("No log files found")));
  write(folder / "tandrel.log.2026-03-02", "newer name\n");
  write(folder / "tandrel.log.2026-03-01", "older name\n");
  set_modified(folder / "tandrel.log.2026-03-02", 60);
  // The file with the later name is backdated by 60 s, so the other file is newest by modification
  // time and is chosen; the crash text is appended without adding a line feed.
  EXPECT_EQ(recent_log_text(folder.path()), "older name\n\n=== CRASH LOG ===\nboom");
  write(folder / "crash.log", "\xff");
  EXPECT_EQ(recent_log_text(folder.path()), "older name\n") << "a crash report that is not UTF-8 adds nothing";

  // A folder that does not exist gives an error that starts with "Failed to read log dir: ".
  auto missing = recent_log_text(folder / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Failed to read log dir: ")) << missing.error();
}

// Sound behaviour: only regular files of the log folder are read, so a FIFO or a link to a device
// under a log's name neither blocks Copy Logs nor fills memory.
TEST(RecentLogText, ReadsOnlyRegularFiles) {
  test::TempFolder folder;
  write(folder / "tandrel.log.2026-03-01", "file\n");
  // The plain file is backdated, so the FIFO and the link, being newer, would win if they were
  // considered at all.
  set_modified(folder / "tandrel.log.2026-03-01", 60);
  ASSERT_EQ(::mkfifo((folder / "tandrel.log.2026-03-02").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "tandrel.log.2026-03-03");
  fs::create_symlink("/dev/zero", folder / "crash.log");
  EXPECT_EQ(recent_log_text(folder.path()), "file\n");
  fs::remove(folder / "crash.log");
  ASSERT_EQ(::mkfifo((folder / "crash.log").c_str(), 0600), 0);
  EXPECT_EQ(recent_log_text(folder.path()), "file\n");
}

TEST(RecentLogText, SoundBehaviourReadsFromTheTailAndDropsACharacterCutThere) {
  test::TempFolder folder;
  const fs::path file = folder / "tandrel.log.2026-01-01";
  // A long first line of two-byte characters, then short lines: a budget that ends inside the
  // first line cuts a character in two, and that partial line is dropped.
  std::string accents;
  for (int i = 0; i < 3001; ++i) accents += "\u00e9";
  write(file, accents + "\n" + numbered(1, 10));
  // last_lines takes a line limit and a byte budget. The ten short lines take 9 x 7 + 8 = 71
  // bytes; the other 30 bytes hold the first line's line feed and 29 bytes of the first line. That
  // odd count splits a two-byte character, so the partial line is dropped.
  EXPECT_EQ(last_lines(file, 500, 101), numbered(1, 10));
  // A 1 MiB budget holds the whole file, so the long line comes back intact.
  EXPECT_EQ(last_lines(file, 500, 1u << 20), accents + "\n" + numbered(1, 10));
  EXPECT_EQ(last_lines(file, 3, 1u << 20), numbered(8, 10));
  // A file far larger than 500 lines is not read whole.
  write(file, numbered(1, 200000));
  // About 2.3 MB of lines fits the 8 MiB budget, so only the 500-line limit cuts here.
  EXPECT_EQ(last_lines(file, 500, 8u << 20), numbered(199501, 200000));
}

TEST(OpenLogFolder, OpensOnlyTheProgramsLogFolderAndReportsTheOpenersFailure) {
  std::vector<fs::path> opened;
  // Records each folder it is asked to open; the second call fails, to exercise the error path.
  auto opener = [&](const fs::path& folder) -> std::expected<void, std::string> {
    opened.push_back(folder);
    if (opened.size() == 2) return std::unexpected(std::string("no file browser"));
    return {};
  };
  ble::testing::Driven driven;
  // Success answers CommandResult(nullptr); on failure the opener's message is prefixed with
  // "Failed to open folder: ".
  EXPECT_EQ(driven.run(open_log_folder(opener)), CommandResult(nullptr));
  EXPECT_EQ(driven.run(open_log_folder(opener)),
            CommandResult(std::unexpected(std::string("Failed to open folder: no file browser"))));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], log::log_directory());
  EXPECT_TRUE(fs::is_directory(opened[0]));
}

TEST(LogFromFrontend, WritesAtTheNamedLevelUnderFrontendWithItsLocation) {
  auto& logs = test::LogCapture::fresh();
  ble::testing::Driven driven;
  struct Case {
    const char* level;
    std::optional<std::string> location;
    Level expected;
    const char* line;
  };
  // Level names are matched exactly: "ERROR" and "" both fall back to Info, and a missing location
  // prints as "[unknown]".
  const Case cases[] = {
      {"error", "app.js:3", Level::Error, "[app.js:3] hello"},
      {"warn", std::nullopt, Level::Warn, "[unknown] hello"},
      {"debug", "d", Level::Debug, "[d] hello"},
      {"info", "i", Level::Info, "[i] hello"},
      {"ERROR", "e", Level::Info, "[e] hello"},
      {"", "x", Level::Info, "[x] hello"},
  };
  for (const auto& c : cases) {
    logs.clear();
    EXPECT_EQ(driven.run(log_from_frontend(c.level, "hello", c.location)), CommandResult(nullptr));
    EXPECT_EQ(logs.messages(c.expected, "frontend"), Strings{c.line}) << c.level;
  }
}

TEST(LogFromFrontend, SoundBehaviourControlCharactersCannotForgeLines) {
  auto& logs = test::LogCapture::fresh();
  ble::testing::Driven driven;
  const std::string forged = "ok\n2026-01-01T00:00:00Z ERROR tandrel_app_lib: fake\r\x1b[31m\t\u0085\u2028é";
  (void)driven.run(log_from_frontend("info", forged, "a\nb"));
  EXPECT_EQ(logs.messages(Level::Info, "frontend"),
            Strings{"[a\\nb] ok\\n2026-01-01T00:00:00Z ERROR tandrel_app_lib: fake\\r\\u{1b}[31m\\t\\u{85}\\u{2028}é"});
  // Quotes, backslashes and other non-ASCII text pass through unchanged.
  EXPECT_EQ(escape_controls("plain \"text\" \\ ✓"), "plain \"text\" \\ ✓");
  // The explicit length keeps the NUL byte in the string; both NUL and DEL are escaped.
  EXPECT_EQ(escape_controls(std::string("\0\x7f", 2)), "\\u{0}\\u{7f}");
}

}  // namespace
}  // namespace tandrel::commands
