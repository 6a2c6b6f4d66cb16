/*
 * Turns a directive string into a bare fallback level plus a list of target levels kept longest
 * first, and decides per record whether its level passes. parse rejects the whole string when any
 * item is bad, and from_variable then falls back to default_filter. enabled scans the sorted list,
 * so its first covering directive is the longest one.
 */
#include "log/log_filter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tandrel::log {
using log::Level;

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// A directive covers a target equal to it or continuing with "::": "tandrel::http" covers
// "tandrel::http::conn" but not "tandrel::https".
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

std::optional<Level> parse_log_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Level>, 6> kNames{{
      {"off", Level::Off},
      {"error", Level::Error},
      {"warn", Level::Warn},
      {"info", Level::Info},
      {"debug", Level::Debug},
      {"trace", Level::Trace},
  }};
  for (const auto& [name, level] : kNames) {
    // Only the input is lowered, since the table names are already lower case, so "WARN" and
    // "Warn" both match.
    if (text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return level;
    }
  }
  return std::nullopt;
}

LogFilter LogFilter::default_filter() {
  // The result is dereferenced without a check, so this string must stay a valid directive list.
  return *parse(
      "info,tandrel::http=warn,tandrel::mdns=warn,tandrel::bluez=warn,tandrel::http_client=warn,"
      "tandrel::websocket=warn");
}

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  while (!directives.empty()) {
    auto comma = directives.find(',');
    std::string_view item = trim(directives.substr(0, comma));
    // Splitting on commas and skipping empty items lets trailing or doubled commas pass.
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (item.empty()) continue;

    auto equals = item.find('=');
    if (equals == std::string_view::npos) {
      auto level = parse_log_level(item);
      if (!level) return std::nullopt;
      // A later bare level replaces an earlier one.
      filter.fallback_ = *level;
      continue;
    }
    std::string_view target = trim(item.substr(0, equals));
    auto level = parse_log_level(trim(item.substr(equals + 1)));
    // A target with other characters, or an empty or unknown level after "=", rejects the whole
    // list, not just this item.
    if (!valid_target(target) || !level) return std::nullopt;
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == target; });
    filter.directives_.push_back({std::string(target), *level});
  }
  // Longest target first is what lets enabled stop at its first match; the stable sort keeps
  // insertion order among targets of equal length.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

LogFilter LogFilter::from_variable(const char* value) {
  if (value == nullptr || trim(value).empty()) return default_filter();
  if (auto parsed = parse(value)) return std::move(*parsed);
  return default_filter();
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  Level allowed = fallback_;
  for (const auto& directive : directives_) {
    if (covers(directive.target, target)) {
      allowed = directive.level;
      break;
    }
  }
  // A record at Off never passes; any other passes when its numeric value does not exceed the
  // allowed level's.
  return level != Level::Off && static_cast<int>(level) <= static_cast<int>(allowed);
}

Level LogFilter::max_level() const {
  Level most = fallback_;
  for (const auto& directive : directives_) {
    if (static_cast<int>(directive.level) > static_cast<int>(most)) most = directive.level;
  }
  return most;
}

}  // namespace tandrel::log
