/*
 * Checks log retention. prune_logs() deletes log files older than seven days, then deletes the
 * oldest while the total exceeds kLogMaxTotalBytes. retention_deletions() works out that size-pass
 * choice from a list of candidates. The daily file for the current day is never deleted, and
 * crash.log is left out of both passes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/log_retention.hpp"
#include "support/driven_wall_clock.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tandrel::log::kLogMaxTotalBytes;
using tandrel::log::prune_logs;
using tandrel::log::retention_deletions;
using tandrel::log::RetentionCandidate;
using tandrel::test::utc;

namespace {

const auto kNow = utc(2026, 3, 27, 8, 15, 2);
constexpr std::uint64_t kMiB = 1024 * 1024;

// The modification time is set last, since writing and resizing the file would overwrite it.
void make_file(const fs::path& path, std::chrono::system_clock::time_point modified, std::uint64_t size = 10) {
  std::ofstream(path).put('x');
  fs::resize_file(path, size);  // sparse: large sizes cost no disk
  fs::last_write_time(path, std::chrono::file_clock::from_sys(modified));
}

}  // namespace

TEST(LogRetention, AgePassDeletesOnlyLogFilesOlderThanSevenDays) {
  struct Case {
    const char* name;
    std::chrono::system_clock::duration age;
    bool kept;
  };
  // A file exactly seven days old is kept and one a second older is deleted. The cases fix which
  // names count as logs: a .log extension or a dated tandrel.log. name, but not crash.log.
  const Case cases[] = {
      {"tandrel.log.2026-03-20", 7 * 24h, true},
      {"tandrel.log.2026-03-19", 7 * 24h + 1s, false},
      {"tandrel.log.2026-03-28", -1h, true},  // modified in the future
      {"old.log", 30 * 24h, false},
      {"crash.log", 30 * 24h, true},
      {"notes.txt", 30 * 24h, true},
      {"tandrel.log", 30 * 24h, false},  // extension "log"
      {"tandrel.logbook", 30 * 24h, true},
  };
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  for (const auto& c : cases) make_file(dir / c.name, kNow - c.age);

  prune_logs(dir, kNow);

  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
}

TEST(LogRetention, SizePassDeletesOldestUntilFiftyMebibytesRemain) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  // 60 MiB in six files of 10 MiB, one hour apart, none old enough for the age pass.
  for (int i = 0; i < 6; ++i) {
    make_file(dir / ("tandrel.log.2026-03-2" + std::to_string(i)), kNow - std::chrono::hours(6 - i), 10 * kMiB);
  }
  make_file(dir / "crash.log", kNow - 10h, 40 * kMiB);  // never counted

  // The six files total 60 MiB, and deleting the oldest leaves 50 MiB, within the limit, so the
  // pass stops there; counting crash.log would have forced more deletions.
  prune_logs(dir, kNow);

  EXPECT_FALSE(fs::exists(dir / "tandrel.log.2026-03-20"));
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(fs::exists(dir / ("tandrel.log.2026-03-2" + std::to_string(i)))) << i;
  EXPECT_TRUE(fs::exists(dir / "crash.log"));
}

TEST(LogRetention, SizePassKeepsListingOrderAmongEqualTimes) {
  const auto same = kNow - 2h;
  std::vector<RetentionCandidate> candidates{
      {"/logs/c.log", same, 20 * kMiB},
      {"/logs/a.log", same, 20 * kMiB},
      {"/logs/b.log", same, 20 * kMiB},
      {"/logs/newest.log", kNow - 1h, 1 * kMiB},
  };
  // The three files with equal times keep their listed order, so the first listed goes: 61 MiB
  // minus 20 leaves 41, within the limit. The last argument names the daily file that may not be
  // deleted.
  auto deleted = retention_deletions(candidates, kNow, "tandrel.log.2026-03-27");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0], "/logs/c.log");
}

TEST(LogRetention, SizePassStopsAsSoonAsTheTotalIsWithinTheLimit) {
  std::vector<RetentionCandidate> candidates{
      {"/logs/1.log", kNow - 3h, kLogMaxTotalBytes},
      {"/logs/2.log", kNow - 2h, 1},
      {"/logs/3.log", kNow - 1h, 0},
  };
  auto deleted = retention_deletions(candidates, kNow, "tandrel.log.2026-03-27");
  // The total is one byte over the limit; deleting the first file leaves one byte, so the other
  // two stay.
  EXPECT_EQ(deleted, std::vector<fs::path>{"/logs/1.log"});
}

TEST(LogRetention, TodaysDailyFileIsNeverDeleted) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  // Today's file with a stale time stamp and over the size limit on its own, beside an older one.
  make_file(dir / "tandrel.log.2026-03-27", kNow - 8 * 24h, 60 * kMiB);
  make_file(dir / "tandrel.log.2026-03-26", kNow - 20h, 1 * kMiB);

  // Today's file counts toward the total even though it is kept: its 60 MiB holds the total over
  // the limit, so the older file is deleted.
  prune_logs(dir, kNow);

  EXPECT_TRUE(fs::exists(dir / "tandrel.log.2026-03-27"));
  EXPECT_FALSE(fs::exists(dir / "tandrel.log.2026-03-26"));
}

TEST(LogRetention, MissingFolderIsIgnored) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  fs::remove_all(dir);
  // A missing folder raises nothing and is not created.
  prune_logs(dir / "absent", kNow);
  EXPECT_FALSE(fs::exists(dir / "absent"));
}
