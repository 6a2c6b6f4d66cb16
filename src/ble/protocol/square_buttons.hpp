#pragma once
// Turning the controller's button notifications into actions: the pure part of the controller
// task, so it can be tested without a device.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "ble/action.hpp"

namespace tandrel::ble {

// Button code (eight lower-case hex digits) -> action id: the task's own copy of the active
// profile's mapping.
using ButtonMapping = std::unordered_map<std::string, std::string>;

// Bytes 3 to 6 of the value as eight lower-case hex digits (the 32-bit mask, big-endian), or
// nothing when the value is too short to carry them.
std::optional<std::string> button_code(std::span<const std::uint8_t> value);

struct ButtonEvent {
  enum class Kind {
    Release,   // all buttons up (or a short report): send `release`
    Action,    // a new code bound to an action: send it
    Silenced,  // a new code bound to "none"
    Repeat,    // the same code again: nothing
    Unmapped,  // a new code without a binding
  };
  Kind kind;
  std::string code;                // empty for Release
  const Action* action = nullptr;  // into the decoder's mapping, for Action
};

// Remembers the last code so a repeated report of the same buttons produces nothing.
class ButtonDecoder {
 public:
  // Decodes every bound action id once, here.
  explicit ButtonDecoder(const ButtonMapping& mapping);

  ButtonEvent decode(std::span<const std::uint8_t> value);
  // Some button is held: the last report carried a code that no release has followed.
  bool button_down() const { return last_.has_value(); }
  // Forgets the last code, as a new listening phase does.
  void reset() { last_.reset(); }

 private:
  std::unordered_map<std::string, Action> actions_;
  std::optional<std::string> last_;
};

}  // namespace tandrel::ble
