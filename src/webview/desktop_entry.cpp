/*
 * Rewrites a desktop entry line by line, replacing every Exec= line of the [Desktop Entry] group
 * with the program's path, quoted only when the path needs it.
 */
#include "webview/desktop_entry.hpp"

namespace tandrel::webview {

namespace {

std::string exec_argument(const std::string& path) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=%";
  // A path with none of these characters goes in unquoted: /usr/bin/tandrel stays as it is, while
  // /opt/My App/tandrel becomes "/opt/My App/tandrel".
  if (path.find_first_of(kReserved) == std::string::npos) return path;
  std::string quoted = "\"";
  for (char c : path) {
    // Inside quotes ", `, $ and \ take a backslash; % is doubled as a field code escape.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string desktop_entry_with_exec(std::string_view entry, const std::filesystem::path& program) {
  std::string out;
  bool in_main_group = false;
  while (!entry.empty()) {
    std::size_t end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    // Each group header switches the state, so Exec lines under other groups, such as [Desktop
    // Action …], stay unchanged.
    if (line.starts_with('[')) in_main_group = line == "[Desktop Entry]";
    if (in_main_group && line.starts_with("Exec=")) {
      out += "Exec=" + exec_argument(program.string());
    } else {
      out += line;
    }
    // A final line without a newline gets none added, so the output keeps the input's ending.
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

}  // namespace tandrel::webview
