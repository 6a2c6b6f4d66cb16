#pragma once
// Which framework operations each window may invoke. Framework operations are named
// "<module>|<operation>" ("window|show"); a name without a module is one of the program's own
// commands, which every window may call.
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::webview {

struct PermissionTable {
  std::vector<std::string> windows;   // labels the grant applies to
  std::vector<std::string> commands;  // "<module>|<operation>"
};

enum class PermissionDecision { Allowed, Refused };

PermissionDecision check_permission(const PermissionTable& table, std::string_view command,
                                    std::string_view window_label);

// The rejection text of a refused call; it names the operation and the window.
std::string permission_refused_error(std::string_view command, std::string_view window_label);

// True for "<module>|<operation>" names.
bool is_framework_command(std::string_view command);

// The URL opener's scope: mailto:, tel:, http:// and https:// URLs.
bool opener_allows(std::string_view url);

}  // namespace tandrel::webview
