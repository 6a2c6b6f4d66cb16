#pragma once
// Synthesized key events into the window that has the keyboard focus. The core sees only this
// interface; the X11 backend lives in the platform library.
#include <expected>
#include <memory>
#include <string>

namespace tandrel::bridge {

// An X keysym value (X11/keysymdef.h); the core names keys by them without including X headers.
using KeySym = unsigned long;

class KeyboardOutput {
 public:
  virtual ~KeyboardOutput() = default;
  // Sends one key-down (`down`) or key-up event; the error is the facility's text.
  virtual std::expected<void, std::string> send_key(KeySym key, bool down) = 0;
};

}  // namespace tandrel::bridge
