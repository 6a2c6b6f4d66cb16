/*
 * Forwards a line from the interface into the backend log. The level word is mapped to a log
 * level, and both the location and the message pass through escape_controls before formatting.
 * escape_controls walks the UTF-8 bytes and rewrites C0 controls, DEL, C1 controls and the two
 * Unicode separators as visible escapes; every other byte is copied unchanged.
 */
#include "commands/log_bridge.hpp"

#include <fmt/format.h>

#include "log/log.hpp"

namespace tandrel::commands {

namespace {

// The match is exact and case-sensitive, so "Error" or "warning" falls through to Info.
log::Level level_named(const std::string& word) {
  if (word == "error") return log::Level::Error;
  if (word == "warn") return log::Level::Warn;
  if (word == "debug") return log::Level::Debug;
  return log::Level::Info;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls, NEL among them.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

runtime::Task<CommandResult> log_from_frontend(std::string level, std::string message,
                                               std::optional<std::string> location) {
  const auto chosen = level_named(level);
  TANDREL_LOG(chosen, kFrontendTarget, "[{}] {}", escape_controls(location.value_or("unknown")),
              escape_controls(message));
  co_return nullptr;
}

}  // namespace tandrel::commands
