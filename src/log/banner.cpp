/*
 * Builds the startup banner: a rule of 60 '=' characters, the version, the build's system and
 * processor, the log folder, and a closing rule. The system and processor are fixed by
 * preprocessor checks, so a build for any other system or processor stops with an error.
 */
#include "log/banner.hpp"

#include "log/log.hpp"

namespace tandrel::log {
namespace {

// The system and processor the program was built for.
#if defined(__linux__)
constexpr const char* kOsFamily = "linux";
#else
#error "Tandrel is built for Linux"
#endif

#if defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* kArchitecture = "x86";
#else
#error "unknown processor architecture"
#endif

}  // namespace

std::vector<std::string> banner_lines(const std::filesystem::path& log_folder) {
  const std::string rule(60, '=');
  return {
      rule,
      fmt::format("Tandrel v{} starting", TANDREL_VERSION),
      fmt::format("{} | {}", kOsFamily, kArchitecture),
      fmt::format("Log directory: {}", log_folder.string()),
      rule,
  };
}

void write_banner(const std::filesystem::path& log_folder) {
  // Each line is its own info record, so nothing appears before a sink is installed.
  for (const auto& line : banner_lines(log_folder)) LOG_INFO("tandrel_app_lib", "{}", line);
}

}  // namespace tandrel::log
