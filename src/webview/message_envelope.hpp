#pragma once
// What travels between a page and the backend. A page posts one JSON text per call,
// {"cmd": name, "args": value}; the backend answers {"ok": true, "value": v} or
// {"ok": false, "error": text}, and pushes events as {"event": name, "payload": value}.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::webview {

struct InvokeMessage {
  std::string command;
  nlohmann::ordered_json args;  // an object; {} when the page sent none
};

std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text);

// Never throws: invalid UTF-8 inside a result or an error becomes U+FFFD.
std::string reply_envelope(const std::expected<nlohmann::ordered_json, std::string>& result);
std::string event_envelope(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace tandrel::webview
