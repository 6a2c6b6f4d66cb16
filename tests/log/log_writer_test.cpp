/*
 * Drives LogWriter with a DrivenClock whose time the test sets and can freeze, so each case fixes
 * the moment the writer thread reads the clock. The cases check several things: the day's file is
 * chosen from the time read when a line is written, an existing day's file is appended to and a
 * missing folder is created, a full queue refuses new lines without blocking, and stop is bounded
 * and closes the queue. They also check that neither a console that stops reading nor an odd node
 * at the next day's file holds up the file. Each case reads the daily file back with read_file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "log/log_writer.hpp"
#include "support/driven_wall_clock.hpp"
#include "support/eventually.hpp"
#include "support/planted_node.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tandrel::log::LogWriter;
using tandrel::test::DrivenClock;
using tandrel::test::read_file;
using tandrel::test::utc;

TEST(LogWriter, DaySwitchIsDecidedWhenTheLineIsWritten) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  DrivenClock clock(utc(2026, 3, 27, 23, 59, 0));
  LogWriter writer(dir, clock.clock());

  clock.set(utc(2026, 3, 27, 23, 59, 59, 900000));
  ASSERT_TRUE(writer.try_push("written 23:59:59.9\n"));
  ASSERT_TRUE(writer.drain(5s));

  // Stamped before midnight by the logging thread, written after it by the writer.
  clock.hold();
  ASSERT_TRUE(writer.try_push("stamped 23:59:59.9\n"));
  // Returns once the writer thread is parked in its clock read for the "stamped" line, so the time
  // set next is the one that line is filed under.
  ASSERT_TRUE(clock.wait_until_reader_held());
  clock.set(utc(2026, 3, 28, 0, 0, 0));
  clock.release();
  ASSERT_TRUE(writer.try_push("written 00:00:00\n"));
  ASSERT_TRUE(writer.stop(5s));

  // Only the line written before midnight lands in the 27th's file; the held line follows the time
  // read at writing, 00:00:00, into the 28th's file.
  EXPECT_EQ(read_file(dir / "tandrel.log.2026-03-27"), "written 23:59:59.9\n");
  EXPECT_EQ(read_file(dir / "tandrel.log.2026-03-28"), "stamped 23:59:59.9\nwritten 00:00:00\n");
}

TEST(LogWriter, AppendsToTheDaysExistingFileAndCreatesTheFolder) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  auto folder = dir / "logs";
  fs::create_directories(folder);
  { std::ofstream(folder / "tandrel.log.2026-03-27") << "earlier run\n"; }
  // Makes sure the nested target is absent, so the writer has to create both folder levels itself.
  fs::remove_all(dir / "new");

  DrivenClock clock(utc(2026, 3, 27, 12, 0, 0));
  {
    LogWriter writer(folder, clock.clock());
    ASSERT_TRUE(writer.try_push("this run\n"));
    ASSERT_TRUE(writer.stop(5s));
    LogWriter fresh(dir / "new" / "logs", clock.clock());
    ASSERT_TRUE(fresh.try_push("x\n"));
    ASSERT_TRUE(fresh.stop(5s));
  }
  // The earlier run's text stays ahead of this run's line: the day's file is appended to, not
  // truncated.
  EXPECT_EQ(read_file(folder / "tandrel.log.2026-03-27"), "earlier run\nthis run\n");
  EXPECT_EQ(read_file(dir / "new" / "logs" / "tandrel.log.2026-03-27"), "x\n");
}

TEST(LogWriter, FullQueueDropsTheNewestLineWithoutBlocking) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  DrivenClock clock(utc(2026, 3, 27, 12, 0, 0));
  LogWriter writer(dir, clock.clock());

  // Hold the writer inside its first write so nothing leaves the queue.
  clock.hold();
  ASSERT_TRUE(writer.try_push("first\n"));
  ASSERT_TRUE(clock.wait_until_reader_held());
  // With "first" already taken off the queue and the writer stuck on it, exactly kCapacity more
  // lines fit and the next push finds no room.
  for (std::size_t i = 0; i < LogWriter::kCapacity; ++i) {
    ASSERT_TRUE(writer.try_push(std::to_string(i) + "\n")) << i;
  }
  // try_push returns false at once instead of waiting, and the refused lines never reach the file.
  EXPECT_FALSE(writer.try_push("dropped\n"));
  EXPECT_FALSE(writer.try_push("dropped too\n"));
  clock.release();
  ASSERT_TRUE(writer.stop(30s));

  auto text = read_file(dir / "tandrel.log.2026-03-27");
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_TRUE(text.starts_with("first\n0\n1\n"));
  EXPECT_TRUE(text.ends_with("\n" + std::to_string(LogWriter::kCapacity - 1) + "\n"));
  // Worked count: "first" plus kCapacity numbered lines, so with a capacity of, say, 4 the file
  // holds 5 newline-terminated lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(LogWriter::kCapacity + 1));
}

TEST(LogWriter, StoppedWriterRefusesLinesAndStopGivesUpOnAStuckWriter) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  DrivenClock clock(utc(2026, 3, 27, 12, 0, 0));
  LogWriter writer(dir, clock.clock());
  clock.hold();
  ASSERT_TRUE(writer.try_push("stuck\n"));
  ASSERT_TRUE(clock.wait_until_reader_held());

  // The first stop gives up after its 10 ms while the writer is still parked, yet the queue
  // already refuses lines, as the next push shows.
  EXPECT_FALSE(writer.stop(10ms));  // bounded: returns while the writer is still held
  EXPECT_FALSE(writer.try_push("after stop\n"));
  clock.release();
  // After the release, a second stop waits for the writer and succeeds; only the line accepted
  // before the first stop reaches the file.
  EXPECT_TRUE(writer.stop(5s));
  EXPECT_EQ(read_file(dir / "tandrel.log.2026-03-27"), "stuck\n");
}

// Sound behaviour: a console that stops reading (a full pipe, a suspended terminal) never holds up
// the file. Console lines that find it behind are dropped and counted, the count is reported once
// it reads again, and the file keeps every line the queue accepted.
TEST(LogWriter, SoundBehaviourAConsoleThatStopsReadingNeverStallsTheFile) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  DrivenClock clock(utc(2026, 3, 27, 12, 0, 0));
  // The writer gets the pipe's write end as its console, and nothing reads the other end until the
  // file checks are done.
  LogWriter writer(dir, clock.clock(), {pipe_fds[1], false});

  // Nobody reads the console: far more than a pipe and the console's buffer hold.
  const std::string line(99, 'x');
  constexpr std::size_t kLines = 30'000;
  for (std::size_t i = 0; i < kLines; ++i) ASSERT_TRUE(writer.try_push(line + "\n"));
  // A drain that returns within the limit while the pipe is full shows that writing the file never
  // waits on the console.
  ASSERT_TRUE(writer.drain(30s)) << "the file waited for the console";
  const auto file = read_file(dir / "tandrel.log.2026-03-27");
  EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')), kLines);

  std::string console;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) console.append(buffer, n);
  });
  ASSERT_TRUE(writer.try_push("after\n"));
  EXPECT_TRUE(writer.stop(30s));
  ::close(pipe_fds[1]);
  reader.join();
  ::close(pipe_fds[0]);

  // Each shown line carries 99 'x' characters, so the count of 'x' divided by 99 is the number of
  // lines that reached the console; 1,980 'x' means 20 lines.
  const auto shown = static_cast<std::size_t>(std::count(console.begin(), console.end(), 'x') / 99);
  const auto note = console.find(" log lines not shown here: the console was not reading; the log file has them)");
  ASSERT_NE(note, std::string::npos) << "the drop is reported";
  // The count sits between the '(' before the note and the note's leading space; for "(123 log
  // lines ..." the substring taken is "123".
  const auto open = console.rfind('(', note);
  const auto dropped = std::stoul(console.substr(open + 1, note - open - 1));
  EXPECT_GT(dropped, 0U);
  // Every pushed line is either shown or counted as dropped, never both and never neither.
  EXPECT_EQ(shown + dropped, kLines);
  EXPECT_TRUE(console.ends_with("after\n"));
  // The line pushed after the reader started reaches both outputs, and the file gains nothing
  // else.
  EXPECT_EQ(read_file(dir / "tandrel.log.2026-03-27"), file + "after\n");
}

// Sound behaviour: what is not a regular file where the next day's file would be is neither waited
// on nor written; the lines still reach the console.
TEST(LogWriter, NextDaysFileThatIsNoRegularFileIsLeftAloneAndNeverWaitedOn) {
  using tandrel::test::PlantedNode;
  // Repeats the case for each node kind PlantedNode offers, each time in a fresh folder.
  for (const auto kind : PlantedNode::kAll) {
    const tandrel::test::TempFolder scratch;
    const PlantedNode node(kind, scratch / "tandrel.log.2026-03-28");
    const int console = ::open((scratch / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    DrivenClock clock(utc(2026, 3, 27, 23, 59, 0));
    LogWriter writer(scratch.path(), clock.clock(), {console, false});
    ASSERT_TRUE(writer.try_push("before midnight\n"));
    // The clock starts at 23:59, so the first line goes to the 27th's file.
    ASSERT_TRUE(writer.drain(tandrel::test::kEventLimit)) << node.what();
    clock.set(utc(2026, 3, 28, 0, 0, 1));
    ASSERT_TRUE(writer.try_push("after midnight\n"));
    // A drain that finishes within the limit after midnight shows the writer did not block on the
    // node planted as the 28th's file.
    EXPECT_TRUE(writer.drain(tandrel::test::kEventLimit)) << node.what();
    EXPECT_EQ(read_file(scratch / "console"), "before midnight\nafter midnight\n") << node.what();
    // The after-midnight line is not put into the previous day's file; it reaches only the
    // console.
    EXPECT_EQ(read_file(scratch / "tandrel.log.2026-03-27"), "before midnight\n") << node.what();
    EXPECT_TRUE(node.untouched()) << node.what();
    writer.stop(5s);
    ::close(console);
  }
}
