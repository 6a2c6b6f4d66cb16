/*
 * Tests write_startup_error_report: it replaces a longer earlier report with exactly the new text,
 * non-ASCII bytes kept, leaves any non-regular node at its name untouched while finishing
 * normally, and writes through a symbolic link into its target.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "app/startup_error_report.hpp"
#include "support/child_run.hpp"
#include "support/planted_node.hpp"
#include "support/temp_folder.hpp"

TEST(StartupErrorReport, ReplacesAnEarlierReportWithTheWholeText) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  // The older text is longer, so a write that does not truncate would leave its tail behind.
  std::ofstream(dir / "startup-error.txt") << "an older and much longer report that must not survive";
  const std::string text = "Tandrel failed to start:\n\nno display — ünïcode kept";
  tandrel::app::write_startup_error_report(dir, text);
  EXPECT_EQ(tandrel::test::read_file(dir / "startup-error.txt"), text);
}

// Sound behaviour: the report goes only into a regular file, or through a link into one; whatever
// else stands in its place is left alone, and writing never waits on it.
TEST(StartupErrorReport, WritesOnlyIntoARegularFileAndNeverWaits) {
  using tandrel::test::PlantedNode;
  const std::string text = "Tandrel failed to start:\n\nno display";
  for (const auto kind : PlantedNode::kAll) {
    const tandrel::test::TempFolder scratch;
    const PlantedNode node(kind, scratch / tandrel::app::kStartupErrorFileName);
    // Runs in a child process, so the outcome is read from its exit status and a child that dies
    // or ends abnormally shows up there.
    const auto end = tandrel::test::run_in_child([&] { tandrel::app::write_startup_error_report(scratch.path(), text); });
    EXPECT_TRUE(end && WIFEXITED(*end) && WEXITSTATUS(*end) == 0)
        << node.what() << ": " << tandrel::test::describe_child_end(end);
    EXPECT_TRUE(node.untouched()) << node.what();
  }
  const tandrel::test::TempFolder scratch;
  // The link points to a file that does not exist yet; the write must create that target and leave
  // the link in place.
  std::filesystem::create_symlink(scratch / "kept-elsewhere.txt", scratch / tandrel::app::kStartupErrorFileName);
  tandrel::app::write_startup_error_report(scratch.path(), text);
  EXPECT_EQ(tandrel::test::read_file(scratch / "kept-elsewhere.txt"), text);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / tandrel::app::kStartupErrorFileName));
}
