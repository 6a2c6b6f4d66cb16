#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup_error_report.hpp"
#include "log/support/log_test_support.hpp"

TEST(StartupErrorReport, ReplacesAnEarlierReportWithTheWholeText) {
  auto dir = tandrel::test::fresh_test_dir("startup-error");
  std::ofstream(dir / "startup-error.txt") << "an older and much longer report that must not survive";
  const std::string text = "Tandrel failed to start:\n\nno display — ünïcode kept";
  tandrel::app::write_startup_error_report(dir, text);
  EXPECT_EQ(tandrel::test::read_file(dir / "startup-error.txt"), text);
  std::filesystem::remove_all(dir);
}
