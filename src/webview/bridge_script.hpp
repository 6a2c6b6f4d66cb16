#pragma once
// The script every window runs at document start: the page's side of commands, events and the
// framework operations (window.__TANDREL__).
#include <string>
#include <string_view>

namespace tandrel::webview {

// The message handler name the script posts to.
inline constexpr const char* kMessageHandler = "tandrel";

// Window notifications, sent to the one window they concern.
inline constexpr const char* kEventMoved = "tandrel://window-moved";
inline constexpr const char* kEventResized = "tandrel://window-resized";
inline constexpr const char* kEventFocus = "tandrel://window-focus";
inline constexpr const char* kEventCloseRequested = "tandrel://window-close-requested";

std::string bridge_script(std::string_view window_label);

}  // namespace tandrel::webview
