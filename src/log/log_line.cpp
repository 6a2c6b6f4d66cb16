/*
 * Builds each log line as timestamp, five-column level, target, colon and message, and cuts a
 * finished line at the level's fixed position so the console can wrap the level in ANSI colour
 * codes. That fixed position holds only because append_log_line always writes a stamp of fixed
 * length followed by a five-character label.
 */
#include "log/log_line.hpp"

#include "util/utc_time.hpp"

namespace tandrel::log {
using log::Level;

namespace {

// The label starts after the fixed-length stamp and one space.
constexpr std::size_t kLevelOffset = util::kRfc3339MicrosLength + 1;
constexpr std::size_t kLevelWidth = 5;
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return {};
}

}  // namespace

std::string_view level_label(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  // Off gets a label of the same width, so the column stays aligned.
  return "  OFF";
}

void append_log_line(fmt::memory_buffer& out, std::chrono::system_clock::time_point time, Level level,
                     std::string_view target, fmt::string_view format, fmt::format_args args) {
  char stamp[util::kRfc3339MicrosLength];
  util::write_rfc3339_micros(time, stamp);
  out.append(stamp, stamp + util::kRfc3339MicrosLength);
  out.push_back(' ');
  auto label = level_label(level);
  out.append(label.data(), label.data() + label.size());
  out.push_back(' ');
  out.append(target.data(), target.data() + target.size());
  out.push_back(':');
  out.push_back(' ');
  fmt::vformat_to(fmt::appender(out), format, args);
  out.push_back('\n');
}

std::string format_log_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                            std::string_view message) {
  fmt::memory_buffer out;
  // The message goes in as the argument of "{}", so braces in it are printed rather than read as
  // fields.
  append_log_line(out, time, level, target, "{}", fmt::make_format_args(message));
  return fmt::to_string(out);
}

bool console_colour_enabled(const char* no_color_value) { return no_color_value == nullptr || *no_color_value == '\0'; }

std::array<std::string_view, 5> console_pieces(std::string_view line, Level level, bool colour) {
  // Without colour, or when a line is too short to hold a label at the offset, the whole line is
  // the first piece and the other four are empty.
  if (!colour || line.size() < kLevelOffset + kLevelWidth) return {line, {}, {}, {}, {}};
  return {line.substr(0, kLevelOffset), level_colour(level), line.substr(kLevelOffset, kLevelWidth), kReset,
          line.substr(kLevelOffset + kLevelWidth)};
}

}  // namespace tandrel::log
