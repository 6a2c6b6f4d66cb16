/*
 * Checks LogFilter, which decides from a level and a target whether a record is logged. Directive
 * text is a comma-separated list of bare levels and target=level pairs. parse() rejects the whole
 * text if any item is invalid, and from_variable() falls back to the default filter in that case
 * and for unset or blank input. max_level() reports the most verbose level any target keeps.
 */
#include <gtest/gtest.h>

#include "log/log_filter.hpp"

using tandrel::log::Level;
using tandrel::log::LogFilter;

namespace {

struct Probe {
  Level level;
  const char* target;
  bool passes;
};

// Runs each probe through enabled() and names the case, level and target on failure.
void expect_probes(const LogFilter& filter, std::initializer_list<Probe> probes, const char* what) {
  for (const auto& p : probes) {
    EXPECT_EQ(filter.enabled(p.level, p.target), p.passes)
        << what << ": level " << static_cast<int>(p.level) << " target " << p.target;
  }
}

}  // namespace

TEST(LogFilter, DefaultIsInfoWithWarnForTheChattyLayers) {
  auto filter = LogFilter::default_filter();
  EXPECT_EQ(filter.max_level(), Level::Info);
  // Targets match on whole path segments: tandrel::http covers tandrel::http::server but not
  // tandrel::httpx.
  expect_probes(filter,
                {
                    {Level::Info, "tandrel_app_lib", true},
                    {Level::Debug, "tandrel_app_lib", false},
                    {Level::Info, "frontend", true},
                    {Level::Info, "tandrel::http", false},
                    {Level::Warn, "tandrel::http", true},
                    {Level::Info, "tandrel::http::server", false},
                    {Level::Info, "tandrel::mdns", false},
                    {Level::Info, "tandrel::bluez", false},
                    {Level::Info, "tandrel::http_client", false},
                    {Level::Info, "tandrel::websocket", false},
                    {Level::Info, "tandrel::httpx", true},  // prefix only on "::" boundaries
                },
                "default");
}

TEST(LogFilter, ValidDirectivesSetLevelsPerTargetAndTheMostSpecificWins) {
  struct Case {
    const char* directives;
    Level max;
    std::initializer_list<Probe> probes;
  };
  // As the cases show, level names ignore case, spaces after commas and empty items are skipped,
  // the longest matching target decides, and a later directive for the same target replaces an
  // earlier one. max_level() takes the most verbose surviving level, so warn with one target at
  // trace gives Trace, while info,x=debug,x=warn gives Info because the debug entry was replaced.
  const Case cases[] = {
      {"debug", Level::Debug, {{Level::Debug, "anything", true}, {Level::Trace, "anything", false}}},
      {"TRACE", Level::Trace, {{Level::Trace, "x", true}}},
      {"warn,tandrel_app_lib::ble=trace",
       Level::Trace,
       {{Level::Trace, "tandrel_app_lib::ble", true},
        {Level::Trace, "tandrel_app_lib::ble::adapter", true},
        {Level::Info, "tandrel_app_lib::bleach", false},
        {Level::Info, "tandrel_app_lib", false},
        {Level::Warn, "tandrel_app_lib", true}}},
      {"tandrel_app_lib=info, tandrel_app_lib::bridge=error",
       Level::Info,
       {{Level::Info, "tandrel_app_lib::ble", true},
        {Level::Info, "tandrel_app_lib::bridge::gearbox", false},
        {Level::Error, "tandrel_app_lib::bridge::gearbox", true},
        {Level::Error, "frontend", false}}},  // no bare level: other targets are off
      {"info,frontend=off", Level::Info, {{Level::Error, "frontend", false}, {Level::Info, "x", true}}},
      {"info,x=debug,x=warn", Level::Info, {{Level::Info, "x", false}}},  // the later directive wins
      {"info,,", Level::Info, {{Level::Info, "x", true}}},
  };
  for (const auto& c : cases) {
    auto filter = LogFilter::parse(c.directives);
    ASSERT_TRUE(filter) << c.directives;
    EXPECT_EQ(filter->max_level(), c.max) << c.directives;
    expect_probes(*filter, c.probes, c.directives);
  }
}

TEST(LogFilter, AnyInvalidDirectiveMeansTheDefaultFilter) {
  // Each item fails a different way: an unknown level, an empty level, an empty target, a target
  // with no level, a space in the target, bracketed text, and an unknown level after a valid item.
  const char* invalid[] = {
      "verbose",
      "info,verbose",
      "tandrel_app_lib=",
      "=debug",
      "tandrel_app_lib",
      "a b=info",
      "tandrel_app_lib[span]=debug",
      "info,tandrel_app_lib=loud",
  };
  for (const char* value : invalid) {
    EXPECT_FALSE(LogFilter::parse(value)) << value;
    auto filter = LogFilter::from_variable(value);
    EXPECT_EQ(filter.max_level(), Level::Info) << value;
    // tandrel::mdns being off at Info shows the default filter itself is in force, not just a
    // filter with the same maximum.
    EXPECT_FALSE(filter.enabled(Level::Info, "tandrel::mdns")) << value;
  }
}

TEST(LogFilter, UnsetOrEmptyVariableMeansTheDefaultFilter) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "  "}) {
    auto filter = LogFilter::from_variable(value);
    EXPECT_EQ(filter.max_level(), Level::Info);
    EXPECT_TRUE(filter.enabled(Level::Info, "tandrel_app_lib"));
  }
  EXPECT_EQ(LogFilter::from_variable("trace").max_level(), Level::Trace);
}
