#pragma once
// The line MyWhoosh Link sends for one control.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel::servers {

// {"InGameControls":<control>,"MessageType":"Controls"} as compact JSON with every object's keys
// in ascending byte order, and a line feed. Fails with the encoder's text when the control holds
// text that is not UTF-8.
std::expected<std::string, std::string> mywhoosh_line(const nlohmann::json& control);

}  // namespace tandrel::servers
