/*
 * Decides which calls a window may make. Names without '|' always pass, while
 * "<module>|<operation>" names need both the window label and the command listed in the table. The
 * file also formats the refusal text and limits which URLs the opener accepts.
 */
#include "webview/permissions.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace tandrel::webview {

bool is_framework_command(std::string_view command) { return command.find('|') != std::string_view::npos; }

PermissionDecision check_permission(const PermissionTable& table, std::string_view command,
                                    std::string_view window_label) {
  if (!is_framework_command(command)) return PermissionDecision::Allowed;
  // The two lists are checked separately, so any listed window may use any listed command.
  bool window_granted = std::find(table.windows.begin(), table.windows.end(), window_label) != table.windows.end();
  bool command_granted = std::find(table.commands.begin(), table.commands.end(), command) != table.commands.end();
  return window_granted && command_granted ? PermissionDecision::Allowed : PermissionDecision::Refused;
}

std::string permission_refused_error(std::string_view command, std::string_view window_label) {
  return fmt::format("{} not allowed for window {}", command, window_label);
}

bool opener_allows(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  auto rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") return rest.starts_with("//");
  return false;
}

}  // namespace tandrel::webview
