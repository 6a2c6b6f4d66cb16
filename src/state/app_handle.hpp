#pragma once
// What the core needs of the window layer: pushing events to every window of the interface.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel::state {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends `event` with `payload` to every window. Callable from any thread; the error is the
  // window layer's text when it refuses the emission.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tandrel::state
