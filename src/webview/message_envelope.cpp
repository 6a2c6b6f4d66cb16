/*
 * Parses a page's call text into an InvokeMessage, and writes the reply and event envelopes
 * through the shared JSON dump helper.
 */
#include "webview/message_envelope.hpp"

#include "util/json_number.hpp"

namespace tandrel::webview {

namespace {

std::string dump(const nlohmann::ordered_json& value) { return util::dump_json(value, -1, true); }

}  // namespace

std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text) {
  // Parsing without exceptions returns bad JSON as a discarded value, which is checked below.
  auto message = nlohmann::ordered_json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected("Malformed call: not a JSON object");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected("Malformed call: no command name");
  }
  InvokeMessage call;
  call.command = cmd->get<std::string>();
  auto args = message.find("args");
  // Missing or null args become {}; any other value, such as an array, is kept as sent and left
  // for the operation to check.
  call.args = args == message.end() || args->is_null() ? nlohmann::ordered_json::object() : *args;
  return call;
}

std::string reply_envelope(const std::expected<nlohmann::ordered_json, std::string>& result) {
  nlohmann::ordered_json reply;
  // Exactly one of value or error is written, so the page can branch on ok.
  if (result) {
    reply["ok"] = true;
    reply["value"] = *result;
  } else {
    reply["ok"] = false;
    reply["error"] = result.error();
  }
  return dump(reply);
}

std::string event_envelope(std::string_view event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json envelope;
  envelope["event"] = std::string(event);
  envelope["payload"] = payload;
  return dump(envelope);
}

}  // namespace tandrel::webview
