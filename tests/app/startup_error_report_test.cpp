#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup_error_report.hpp"
#include "support/temp_folder.hpp"

TEST(StartupErrorReport, ReplacesAnEarlierReportWithTheWholeText) {
  const tandrel::test::TempFolder scratch;
  const std::filesystem::path& dir = scratch.path();
  std::ofstream(dir / "startup-error.txt") << "an older and much longer report that must not survive";
  const std::string text = "Tandrel failed to start:\n\nno display — ünïcode kept";
  tandrel::app::write_startup_error_report(dir, text);
  EXPECT_EQ(tandrel::test::read_file(dir / "startup-error.txt"), text);
}
