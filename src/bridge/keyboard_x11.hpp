#pragma once
// The X11 keyboard backend: XTest fake key events on the display's focused window.
#include <expected>
#include <memory>
#include <string>

#include "bridge/keyboard_output.hpp"

namespace tandrel::bridge {

// Opens `display` (the DISPLAY variable when empty) and checks for the XTEST extension.
std::expected<std::unique_ptr<KeyboardOutput>, std::string> open_x11_keyboard(const std::string& display = {});

}  // namespace tandrel::bridge
