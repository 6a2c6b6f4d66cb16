#pragma once
// Key names of "key:" actions and the process's one keyboard synthesis handle.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/keyboard_output.hpp"

namespace tandrel::bridge {

// The key of a name, as an X keysym: the named keys and "F1" to "F12" exactly (case-sensitive),
// otherwise the key of the first character, with A to Z taken as a to z. Nothing for "".
std::optional<KeySym> parse_key(std::string_view name);

using KeyboardFactory = std::function<std::expected<std::unique_ptr<KeyboardOutput>, std::string>()>;

// Creates its synthesis handle on the first press or release and keeps it; when the creation
// fails, it logs that once and every later call fails with "Keyboard unavailable".
class Keyboard {
 public:
  explicit Keyboard(KeyboardFactory factory) : factory_(std::move(factory)) {}

  std::expected<void, std::string> press_key(std::string_view name) { return send(name, true); }
  std::expected<void, std::string> release_key(std::string_view name) { return send(name, false); }

 private:
  std::expected<void, std::string> send(std::string_view name, bool down);
  KeyboardOutput* handle();

  KeyboardFactory factory_;
  std::once_flag created_;
  std::unique_ptr<KeyboardOutput> output_;
  std::mutex mutex_;
  // Set when a send failed by throwing while it held the mutex: the handle may be half-way.
  bool poisoned_ = false;
};

}  // namespace tandrel::bridge
