/*
 * Exercises the choice of config path, loading and saving on real temporary folders. Loading never
 * writes the file. It falls back to defaults on any unusable entry, reports why in a problem
 * record, rewrites four old shift-lever bindings and removes the leftovers of cut-short saves.
 * Saving writes the pretty record, keeps an unusable previous entry aside once as a
 * config.json.invalid- copy, writes through links, keeps the mode with owner read and write added,
 * and leaves the old file whole when it fails. Some tests drop file-access capabilities or shrink
 * the file-size limit to reach these failures.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/support/config_printer.hpp"
#include "config/config_file.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace tandrel::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Lists the copies a save kept of an unusable entry, found by their config.json.invalid- name
// prefix.
std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("config.json.invalid-")) copies.push_back(entry.path());
  }
  return copies;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted because directory iteration order is unspecified, so two listings compare by their
  // names alone.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` on a thread of its own without the capabilities that let root read and write any
// file, so that file modes bind it as they bind a rider's account even when the tests run as root.
// Capabilities belong to each thread: the rest of the program keeps its own.
void with_file_modes_binding(const std::function<void()>& body) {
  std::thread thread([&body] {
    // Version 3 capability data spans two 32-bit words, so each capability is bit cap % 32 of word
    // cap / 32. Only the effective set is cleared, leaving the permitted set as it was.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data.data()), 0);
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1U << (cap % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, data.data()), 0);
    body();
  });
  // join makes the caller wait for body, which is why body may use the caller's locals by
  // reference.
  thread.join();
}

TEST(ConfigFile, PathPrefersTheFileBesideTheProgramThenRoamingThenTemporary) {
  TempFolder folder;
  const fs::path program_dir = folder / "bin";
  // Only the program's folder is created; the roaming and temp folders stay absent and are still
  // chosen from.
  fs::create_directories(program_dir);
  const fs::path program = program_dir / "tandrel";
  const fs::path roaming = folder / "roaming";
  const fs::path temp = folder / "temp";

  // Each fallback appends its own folder name and then config.json; the two fallback folder names
  // differ in case.
  EXPECT_EQ(config::config_path_in({program, roaming, temp}), roaming / "Tandrel" / "config.json");
  EXPECT_EQ(config::config_path_in({std::nullopt, roaming, temp}), roaming / "Tandrel" / "config.json");
  EXPECT_EQ(config::config_path_in({program, std::nullopt, temp}), temp / "tandrel" / "config.json");
  // With no candidate at all, the result is an empty path rather than an error.
  EXPECT_EQ(config::config_path_in({std::nullopt, std::nullopt, std::nullopt}), fs::path());

  // anything of that name beside the program wins, even a folder
  fs::create_directory(program_dir / "config.json");
  // Only existence is checked beside the program, so even a folder named config.json wins.
  EXPECT_EQ(config::config_path_in({program, roaming, temp}), program_dir / "config.json");
  fs::remove(program_dir / "config.json");
  write_file(program_dir / "config.json", "{}");
  EXPECT_EQ(config::config_path_in({program, roaming, temp}), program_dir / "config.json");
  // removing it sends the next choice back to the roaming folder
  fs::remove(program_dir / "config.json");
  EXPECT_EQ(config::config_path_in({program, roaming, temp}), roaming / "Tandrel" / "config.json");
  EXPECT_FALSE(fs::exists(roaming)) << "choosing a path creates nothing";
}

TEST(ConfigFile, LoadRepairsFillsAndFallsBackWithoutWriting) {
  struct Case {
    const char* what;
    std::string content;  // empty: no file at all
    void (*expected)(config::AppConfig&);
  };
  // Sanitizing raises a loaded ftp of 10 to 50, and a repeated key keeps its last value. Any file
  // that fails to parse, decode or read as UTF-8 falls back to full defaults, dropping its valid
  // members too. A present profile set lacking built-ins is not refilled.
  const Case cases[] = {
      {"no file", "", [](config::AppConfig&) {}},
      {"empty object", "{}", [](config::AppConfig&) {}},
      {"empty array", "[]", [](config::AppConfig&) {}},
      {"one member", R"({"ftp": 250})", [](config::AppConfig& c) { c.ftp = 250; }},
      {"sanitized after decoding", R"({"ftp": 10})", [](config::AppConfig& c) { c.ftp = 50; }},
      {"unknown top-level key", R"({"ftp": 250, "colour": "red"})", [](config::AppConfig& c) { c.ftp = 250; }},
      {"no remembered trainer", R"({"trainer_address": null})", [](config::AppConfig&) {}},
      {"a present null member is not filled in", R"({"active_drivetrain_profile": null})", [](config::AppConfig&) {}},
      {"repeated key keeps the last", R"({"ftp": 100, "ftp": 300})", [](config::AppConfig& c) { c.ftp = 300; }},
      {"gear mode is filled in whatever the protocol", R"({"trainer_protocol": "zwift"})",
       [](config::AppConfig& c) { c.trainer_protocol = "zwift"; }},
      {"zones are taken as they stand", R"({"zones": [{"name": "Only", "max_pct": 1.0}]})",
       [](config::AppConfig& c) {
         c.zones = {{"Only", 1.0}};
       }},
      // Sound behaviour: a hand-edited file with empty drivetrain lists starts on the default ones.
      {"empty drivetrain lists", R"({"drivetrain_chainrings": [], "drivetrain_cassette": []})",
       [](config::AppConfig&) {}},
      {"text member of the wrong kind", R"({"ftp": "200"})", [](config::AppConfig&) {}},
      {"negative watts", R"({"max_watts": -5})", [](config::AppConfig&) {}},
      {"null for a required member", R"({"ftp": null})", [](config::AppConfig&) {}},
      {"bad JSON", R"({"ftp": 250,})", [](config::AppConfig&) {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"ftp\": 250}", [](config::AppConfig&) {}},
      {"not UTF-8", "{\"trainer_name\": \"\xFF\"}", [](config::AppConfig&) {}},
      {"top-level string", R"("config")", [](config::AppConfig&) {}},
      {"a profile set without some built-ins keeps lacking them", R"({"profiles": {"Default": {"00000002": "key:A"}}})",
       [](config::AppConfig& c) {
         c.profiles = {{"Default", {{"00000002", "key:A"}}}};
       }},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, so no case sees another's file.
    TempFolder folder;
    const fs::path path = folder / "config.json";
    if (!c.content.empty()) write_file(path, c.content);
    const config::AppConfig loaded = config::load_config_from(path).config;

    if (c.expected != nullptr) {
      config::AppConfig expected;
      c.expected(expected);
      EXPECT_EQ(loaded, expected) << c.what;
    }
    // A missing file must leave the folder empty. An existing one must stay byte for byte and
    // alone in its folder, so loading writes no copy and no temporary file.
    if (c.content.empty()) {
      EXPECT_TRUE(fs::is_empty(folder.path())) << c.what << ": loading created something";
    } else {
      EXPECT_EQ(read_file(path), c.content) << c.what << ": loading changed the file";
      EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"config.json"}) << c.what;
    }
  }
}

TEST(ConfigFile, MigrationRewritesOnlyTheFourOldShiftLeverBindings) {
  TempFolder folder;
  const fs::path path = folder / "config.json";
  write_file(path, R"({"profiles": {
      "Mine": {"00000002": "fine_up", "80000000": "fine_up", "00000001": "gear_up"},
      "Zwift": {"00020000": "fine_up", "00010000": "fine_down", "00000001": "fine_down", "00000002": "fine_down"}}})");
  // Only four pairs of code and old action are rewritten: 00000002 and 00000001 on the left,
  // 00020000 and 00010000 on the right. Each takes its lever's own shift action. A listed code
  // with another action, such as 00000002 with fine_down, stays, and so does any other code bound
  // to fine_up, such as 80000000.
  const config::AppConfig loaded = config::load_config_from(path).config;
  const config::ProfileSet expected = {
      {"Mine", {{"00000002", "left_shift_1"}, {"80000000", "fine_up"}, {"00000001", "gear_up"}}},
      {"Zwift",
       {{"00020000", "right_shift_1"},
        {"00010000", "right_shift_2"},
        {"00000001", "left_shift_2"},
        {"00000002", "fine_down"}}},
  };
  EXPECT_EQ(loaded.profiles, expected);
}

TEST(ConfigFile, SaveWritesThePrettyRecordAsItIs) {
  TempFolder folder;
  const fs::path path = folder / "roaming" / "Tandrel" / "config.json";
  config::AppConfig config;
  config.ftp = 10;  // saving does not sanitize
  // The missing folders above the file are made by the save itself.
  ASSERT_TRUE(config::save_config_to(config, path));
  const std::string text = read_file(path);
  // The file holds exactly to_pretty_json's text, ending at the closing brace with no trailing
  // newline.
  EXPECT_EQ(text, config.to_pretty_json().value());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(config.ftp, 10);
  EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{"config.json"}) << "no temporary file left";
}

TEST(ConfigFile, DefaultsSurviveTheRoundTripThroughTheFile) {
  TempFolder folder;
  const fs::path path = folder / "config.json";
  ASSERT_TRUE(config::save_config_to(config::AppConfig{}, path));
  // Defaults saved and loaded back must give the same IPC form as a default-built record.
  EXPECT_EQ(config::load_config_from(path).config.to_ipc_json().value(), config::AppConfig{}.to_ipc_json().value());

  // A float, a text address and an added profile must all come back equal through a save and a
  // load.
  config::AppConfig changed;
  changed.rider_weight_kg = 80.1F;
  changed.trainer_address = "AA:BB";
  changed.profiles["Mine"] = {{"00000003", "none"}};
  ASSERT_TRUE(config::save_config_to(changed, path));
  EXPECT_EQ(config::load_config_from(path).config, changed);
}

TEST(ConfigFile, SaveFailuresReturnTheirTextsAndWriteNothing) {
  TempFolder folder;
  write_file(folder / "plain-file", "x");
  // A parent that is a plain file makes the folder creation fail with the text for ENOTDIR.
  auto mkdir_failure = config::save_config_to(config::AppConfig{}, folder / "plain-file" / "Tandrel" / "config.json");
  ASSERT_FALSE(mkdir_failure);
  EXPECT_EQ(mkdir_failure.error(), "mkdir failed: Not a directory");

  fs::create_directory(folder / "config.json");
  auto write_failure = config::save_config_to(config::AppConfig{}, folder / "config.json");
  ASSERT_FALSE(write_failure);
  // A folder in the target's place makes the write fail with the text for EISDIR.
  EXPECT_EQ(write_failure.error(), "write failed: Is a directory");
  // Neither failure leaves anything behind or changes the plain file.
  EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"config.json", "plain-file"}));
  EXPECT_EQ(read_file(folder / "plain-file"), "x");
}

TEST(ConfigFile, FailedSaveLeavesThePreviousFileWhole) {
  TempFolder folder;
  const fs::path path = folder / "config.json";
  config::AppConfig before;
  before.ftp = 321;
  ASSERT_TRUE(config::save_config_to(before, path));
  const std::string previous = read_file(path);

  // A file-size limit makes the write stop part-way, as a full disk would.
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
  rlimit small = original;
  small.rlim_cur = 64;
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of the signal ending
  // the test process; 64 bytes is less than the default record's text.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = config::save_config_to(config::AppConfig{}, path);
  ::setrlimit(RLIMIT_FSIZE, &original);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "write failed: File too large");
  // The old text must be intact and no partial temporary file may remain.
  EXPECT_EQ(read_file(path), previous);
  EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"config.json"});
}

// Sound behaviour: a save keeps the file's mode with the owner's read and write added, so a file
// this start could not read is read at the next one.
TEST(ConfigFile, SaveKeepsTheModeWithTheOwnersReadAndWrite) {
  struct Case {
    mode_t mode;
    bool readable;  // by its owner, so the first load reads it
    mode_t saved;
  };
  // Owner read and write are ORed in and every other bit is kept: 0440 becomes 0640, and 0000
  // becomes 0600. 0200 lacks owner read, so the first load fails with Permission denied and gives
  // defaults, yet the save still replaces the file.
  const Case cases[] = {
      {0000, false, 0600}, {0200, false, 0600}, {0400, true, 0600},
      {0440, true, 0640},  {0640, true, 0640},  {0644, true, 0644},
  };
  for (const auto& c : cases) {
    const std::string what = (testing::Message() << "mode 0" << std::oct << c.mode).GetString();
    TempFolder folder;
    const fs::path path = folder / "config.json";
    write_file(path, R"({"ftp": 230})");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // Load and save run where file modes bind even a root account, so the unreadable modes really
    // refuse the first read.
    with_file_modes_binding([&] {
      const config::LoadedConfig first = config::load_config_from(path);
      if (c.readable) {
        EXPECT_EQ(first.config.ftp, 230) << what;
        EXPECT_FALSE(first.problem) << what;
      } else {
        EXPECT_EQ(first.config, config::AppConfig{}) << what;
        ASSERT_TRUE(first.problem) << what;
        EXPECT_EQ(first.problem->reason, "Permission denied") << what;
      }
      // The save starts from whatever the first load gave, which is defaults for the unreadable
      // modes.
      config::AppConfig changed = first.config;
      changed.ftp = 251;
      ASSERT_TRUE(config::save_config_to(changed, path)) << what;
      const config::LoadedConfig next = config::load_config_from(path);
      EXPECT_EQ(next.config.ftp, 251) << what;
      EXPECT_FALSE(next.problem) << what;
    });
    struct stat st {};
    // lstat looks at the entry itself, so the save must leave a regular file in place, not a link.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
    // The 07777 mask keeps the permission and special bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, c.saved) << what << " saved as 0" << std::oct << (st.st_mode & 07777);
  }
}

// Bad input never costs the user the file: whatever was there is kept, byte for byte, beside
// the file that the first save writes, and later saves add no further copies.
TEST(ConfigFile, UnusableFileSurvivesTheNextSaveAsAKeptCopy) {
  // Each entry is unusable in its own way. They are cut-off JSON, a leading byte-order mark, text
  // that is not UTF-8, a wrong member kind, and a zone without max_pct. The rest are an embedded
  // NUL (kept because the string is built with its length, 13), 200 unclosed brackets, and an
  // array one element longer than the record.
  const std::string corrupt[] = {
      R"({"ftp": 250,)",
      "\xEF\xBB\xBF{}",
      "{\"trainer_name\": \"\xC3\"}",
      R"({"ftp": "250"})",
      R"({"zones": [{"name": "Z"}]})",
      std::string("{\"ftp\":\0 250}", 13),
      std::string(200, '['),
      "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
  };
  for (const auto& bytes : corrupt) {
    TempFolder folder;
    const fs::path path = folder / "config.json";
    write_file(path, bytes);
    const config::AppConfig loaded = config::load_config_from(path).config;
    EXPECT_EQ(loaded, config::AppConfig{});

    // The first save writes defaults and keeps the unusable bytes in exactly one copy.
    ASSERT_TRUE(config::save_config_to(loaded, path));
    EXPECT_EQ(read_file(path), config::AppConfig{}.to_pretty_json().value());
    auto copies = kept_copies(folder.path());
    ASSERT_EQ(copies.size(), 1U) << testing::PrintToString(bytes);
    EXPECT_EQ(read_file(copies.front()), bytes);

    // The second save finds a usable file and adds no copy.
    ASSERT_TRUE(config::save_config_to(loaded, path));
    EXPECT_EQ(kept_copies(folder.path()).size(), 1U);
  }
}

// What the rider is told at start: a file that is there but unusable names itself and the reason
// the log gives; a usable or missing file is no problem.
TEST(ConfigFile, LoadNamesTheUnusableFileAndWhy) {
  // Formats a problem as "path: reason", or "nothing" when there is none.
  const auto told = [](const std::optional<config::ConfigLoadProblem>& problem) {
    return problem ? problem->path.string() + ": " + problem->reason : std::string("nothing");
  };
  struct Case {
    const char* what;
    std::string content;  // empty: no file at all
    const char* reason;   // null: no problem
  };
  const Case cases[] = {
      {"no file", "", nullptr},
      {"usable", R"({"ftp": 250})", nullptr},
      {"truncated", R"({"ftp": 250,)", "EOF while parsing an object at line 1 column 12"},
      {"wrong type", R"({"ftp": "two hundred"})", "invalid type: string \"two hundred\", expected u16"},
      {"not UTF-8", "{\"trainer_name\": \"\xFF\"}", "the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path path = folder / "config.json";
    if (!c.content.empty()) write_file(path, c.content);
    // The expected text uses the path exactly as it was passed in.
    EXPECT_EQ(told(config::load_config_from(path).problem), c.reason ? path.string() + ": " + c.reason : "nothing")
        << c.what;
  }
}

// Sound behaviour: whatever stands in the file's place that is not a regular file of a sensible
// size is never read (no waiting on a FIFO, no endless device); the rider is told as for an
// unreadable file, the entry stays as it is, and the first save moves it aside whole and writes a
// plain file.
TEST(ConfigFile, EntryThatIsNoSmallRegularFileIsToldLeftAndMovedAsideAtTheFirstSave) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& path);
    const char* reason;
    bool (*still_there)(const fs::path& entry);
  };
  // Each case puts something other than a small regular file where config.json goes, together with
  // a check that the same kind of entry is still there. symlink_status looks at the entry itself,
  // not at a link's target. The large case is 1 MiB of padding plus 12 characters of JSON.
  const Case cases[] = {
      {"folder", [](const fs::path& path) { fs::create_directory(path); }, "not a regular file",
       [](const fs::path& entry) { return fs::is_directory(fs::symlink_status(entry)); }},
      {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file",
       [](const fs::path& entry) { return fs::is_fifo(fs::symlink_status(entry)); }},
      {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, "not a regular file",
       [](const fs::path& entry) { return fs::is_symlink(entry) && fs::read_symlink(entry) == "/dev/zero"; }},
      {"larger than 1 MiB",
       [](const fs::path& path) { write_file(path, "{\"ftp\": 250" + std::string(1 << 20, ' ') + "}"); },
       "the file is too large",
       [](const fs::path& entry) { return fs::is_regular_file(entry) && fs::file_size(entry) > (1U << 20); }},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const fs::path path = folder / "config.json";
    c.make(path);
    // A fresh capture per case, so only this load's log lines are compared.
    auto& capture = test::LogCapture::fresh();
    const config::LoadedConfig loaded = config::load_config_from(path);
    EXPECT_EQ(loaded.config, config::AppConfig{}) << c.what;
    ASSERT_TRUE(loaded.problem) << c.what;
    EXPECT_EQ(loaded.problem->path, path) << c.what;
    EXPECT_EQ(loaded.problem->reason, c.reason) << c.what;
    // Entries of these kinds log the same line that a missing file does.
    EXPECT_EQ(capture.messages(log::Level::Info, "tandrel_app_lib::bridge::config"),
              std::vector<std::string>{"No config at \"" + path.string() + "\", using defaults"})
        << c.what;
    EXPECT_TRUE(c.still_there(path)) << c.what << ": loading changed the entry";

    // The save moves the entry aside whole, so the kept copy is still the same kind of entry, and
    // a plain file takes its place.
    ASSERT_TRUE(config::save_config_to(loaded.config, path)) << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.what;
    EXPECT_EQ(read_file(path), config::AppConfig{}.to_pretty_json().value()) << c.what;
    const auto copies = kept_copies(folder.path());
    ASSERT_EQ(copies.size(), 1U) << c.what;
    EXPECT_TRUE(c.still_there(copies.front())) << c.what << ": the kept entry changed";
  }
}

// Sound behaviour: a save cut short leaves its temporary file; the next start or save removes
// such files, but never one that a running process may still be writing, nor anything else.
TEST(ConfigFile, LoadAndSaveRemoveTheLeftoversOfCutShortSaves) {
  // These must stay: an empty or non-numeric suffix is no pid, and another file's name, or a name
  // without the leading dot, belongs to no save of this file.
  const std::vector<std::string> kept = {
      ".config.json.tmp-1",  // pid 1 always runs
      ".config.json.tmp-",  ".config.json.tmp-12a", ".other.json.tmp-99999999", "config.json.tmp-99999999", "notes.txt",
  };
  // These must go: pid 0 and the test process's own pid are leftovers, as is the pid beyond the
  // system's range.
  const std::vector<std::string> leftovers = {
      ".config.json.tmp-99999999",  // above the largest pid the system hands out
      ".config.json.tmp-0",
      ".config.json.tmp-" + std::to_string(::getpid()),
  };
  // The same cleanup must happen on either path, once through a load and once through a save.
  for (const bool by_save : {false, true}) {
    TempFolder folder;
    const fs::path path = folder / "config.json";
    write_file(path, R"({"ftp": 250})");
    for (const auto& name : kept) write_file(folder / name, "kept");
    for (const auto& name : leftovers) write_file(folder / name, "{\"ftp\":");
    if (by_save) {
      ASSERT_TRUE(config::save_config_to(config::AppConfig{}, path));
    } else {
      EXPECT_EQ(config::load_config_from(path).config.ftp, 250);
    }
    std::vector<std::string> expected = kept;
    expected.push_back("config.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder.path()), expected) << (by_save ? "save" : "load");
  }
}

TEST(ConfigFile, UsableOrMissingFileIsReplacedWithoutACopy) {
  // Neither a missing file nor a usable one gets an invalid- copy; only unusable content is kept
  // aside.
  for (const char* content : {"", "{\"ftp\": 250}"}) {
    TempFolder folder;
    const fs::path path = folder / "config.json";
    if (*content != '\0') write_file(path, content);
    const config::AppConfig loaded = config::load_config_from(path).config;
    ASSERT_TRUE(config::save_config_to(loaded, path));
    EXPECT_TRUE(kept_copies(folder.path()).empty()) << content;
  }
}

TEST(ConfigFile, LinkedFileIsWrittenThroughItsLink) {
  TempFolder folder;
  fs::create_directory(folder / "dotfiles");
  write_file(folder / "dotfiles" / "tandrel.json", "{}");
  fs::create_symlink(folder / "dotfiles" / "tandrel.json", folder / "config.json");
  config::AppConfig config;
  config.ftp = 222;
  // The save writes through the link: the link stays a link and its target receives the record.
  ASSERT_TRUE(config::save_config_to(config, folder / "config.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "config.json"));
  EXPECT_EQ(read_file(folder / "dotfiles" / "tandrel.json"), config.to_pretty_json().value());
}

// A link to a file not made yet is written into its target, as a link to a file is, and stays a
// link. Sound behaviour: with no folder there to hold the target, or round a loop of links, the
// save does not fail; it replaces the link with a plain file (a loop is kept aside as unusable).
TEST(ConfigFile, LinkToAFileNotMadeYetIsWrittenIntoItsTargetWhenItsFolderExists) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name in the folder, link text ("@" is the folder)
    std::string written;                                     // where the record lands, from the folder
    std::size_t kept;                                        // copies kept of an unusable entry
  };
  // '@' becomes the folder's absolute path and '%' the folder's own name, so ../%/dotfiles goes up
  // a level and back into the same folder. A link into a missing folder falls back to a plain
  // config.json. The loop, config.json to dotfiles/loop and back again, does the same after
  // keeping one copy of the loop aside.
  const Case cases[] = {
      {"absolute", {{"config.json", "@/dotfiles/tandrel.json"}}, "dotfiles/tandrel.json", 0},
      {"relative to the link's folder", {{"config.json", "dotfiles/tandrel.json"}}, "dotfiles/tandrel.json", 0},
      {"through a folder above", {{"config.json", "../%/dotfiles/tandrel.json"}}, "dotfiles/tandrel.json", 0},
      {"a chain of links",
       {{"config.json", "dotfiles/first"}, {"dotfiles/first", "second"}, {"dotfiles/second", "tandrel.json"}},
       "dotfiles/tandrel.json",
       0},
      {"into a missing folder", {{"config.json", "missing/tandrel.json"}}, "config.json", 0},
      {"a loop", {{"config.json", "dotfiles/loop"}, {"dotfiles/loop", "../config.json"}}, "config.json", 1},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    fs::create_directory(folder / "dotfiles");
    // Only the first '@' and the first '%' are replaced, which is enough for these link texts.
    const auto text_of = [&](std::string text) {
      if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder.path().string());
      if (const auto at = text.find('%'); at != std::string::npos) {
        text.replace(at, 1, folder.path().filename().string());
      }
      return text;
    };
    for (const auto& [name, target] : c.links) fs::create_symlink(text_of(target), folder / name);
    const fs::path path = folder / "config.json";

    const config::AppConfig loaded = config::load_config_from(path).config;
    EXPECT_EQ(loaded, config::AppConfig{}) << c.what;
    config::AppConfig changed = loaded;
    changed.ftp = 251;
    ASSERT_TRUE(config::save_config_to(changed, path)) << c.what;

    const fs::path written = folder / c.written;
    const bool made = fs::is_regular_file(fs::symlink_status(written));
    EXPECT_TRUE(made) << c.what;
    if (made) {
      EXPECT_EQ(read_file(written), changed.to_pretty_json().value()) << c.what;
    }
    // A later load through the same path must read 251 back, whether through the link or from the
    // plain file that replaced it.
    EXPECT_EQ(config::load_config_from(path).config.ftp, 251) << c.what;
    // Links are checked only where the record went to a target behind them; in the fallback cases
    // config.json itself was replaced.
    if (c.written != "config.json") {
      for (const auto& [name, target] : c.links) {
        const bool still_a_link = fs::is_symlink(folder / name);
        EXPECT_TRUE(still_a_link) << c.what << ": " << name << " is no longer a link";
        if (still_a_link) {
          EXPECT_EQ(fs::read_symlink(folder / name), text_of(target)) << c.what;
        }
      }
    }
    // Folder creation never follows a link: the link's missing folder must stay absent.
    EXPECT_FALSE(fs::exists(folder / "missing")) << c.what << ": a save made the link's missing folder";
    EXPECT_EQ(kept_copies(folder.path()).size(), c.kept) << c.what;
    // A name starting with a dot here would be a temporary file left in the target's folder.
    for (const auto& name : folder_names(folder / "dotfiles")) {
      EXPECT_FALSE(name.starts_with(".")) << c.what << ": " << name << " left behind";
    }
  }
}

// The unusable file behind a link is gone by the time of the save: there is nothing to keep, and
// the save makes the file anew behind the link.
TEST(ConfigFile, UnusableLinkedFileRemovedBeforeTheSaveIsMadeAnew) {
  TempFolder folder;
  fs::create_directory(folder / "dotfiles");
  write_file(folder / "dotfiles" / "tandrel.json", R"({"ftp": 250,)");
  fs::create_symlink("dotfiles/tandrel.json", folder / "config.json");
  const config::LoadedConfig loaded = config::load_config_from(folder / "config.json");
  ASSERT_TRUE(loaded.problem);
  // The target is removed after the load, so the unusable bytes are gone by the time of the save.
  fs::remove(folder / "dotfiles" / "tandrel.json");

  ASSERT_TRUE(config::save_config_to(loaded.config, folder / "config.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "config.json"));
  EXPECT_EQ(read_file(folder / "dotfiles" / "tandrel.json"), loaded.config.to_pretty_json().value());
  EXPECT_TRUE(kept_copies(folder.path()).empty());
}

TEST(ConfigFile, ConcurrentSavesLeaveOneCompleteRecord) {
  TempFolder folder;
  const fs::path path = folder / "config.json";
  std::vector<std::thread> savers;
  // Eight threads save ftp 100 to 107 at once. The survivor must be one whole record from that
  // range, and no temporary file may remain.
  for (std::uint16_t ftp = 100; ftp < 108; ++ftp) {
    savers.emplace_back([&path, ftp] {
      config::AppConfig config;
      config.ftp = ftp;
      EXPECT_TRUE(config::save_config_to(config, path));
    });
  }
  for (auto& saver : savers) saver.join();
  const config::AppConfig loaded = config::load_config_from(path).config;
  EXPECT_GE(loaded.ftp, 100);
  EXPECT_LT(loaded.ftp, 108);
  EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigFile, OverrideRedirectsLoadAndSave) {
  TempFolder folder;
  const fs::path path = folder / "nested" / "config.json";
  // The override is process-wide, so it is cleared at the end to keep later tests on the usual
  // path.
  config::set_config_path_override(path);
  EXPECT_EQ(config::config_path(), path);
  config::AppConfig config;
  config.cycling_app = "MyWhoosh";
  EXPECT_TRUE(config.save());
  // save and load use the overridden path, making the missing nested folder on the way.
  EXPECT_EQ(config::AppConfig::load().config, config);
  config::set_config_path_override(std::nullopt);
  EXPECT_NE(config::config_path(), path);
}

}  // namespace
}  // namespace tandrel::bridge
