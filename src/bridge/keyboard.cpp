/*
 * Turns key names from "key:" actions into X keysyms and sends them through one lazily created
 * KeyboardOutput. parse_key checks the named keys first, then F1 to F12, then falls back to the
 * first character's code point. Keyboard::send parses the name before it creates the handle, so an
 * unknown name never opens the output. Sends are serialized by a mutex, and a send that throws
 * leaves the Keyboard refusing every later send.
 */
#include "bridge/keyboard.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "log/log.hpp"
#include "util/utf8.hpp"

namespace tandrel::bridge {

namespace {

constexpr auto kTarget = "tandrel_app_lib::bridge::keyboard";

struct NamedKey {
  std::string_view name;
  KeySym key;
};

// X keysyms (X11/keysymdef.h).
constexpr std::array<NamedKey, 10> kNamed{{
    {"up", 0xff52},
    {"down", 0xff54},
    {"left", 0xff51},
    {"right", 0xff53},
    {"space", 0x0020},
    {"enter", 0xff0d},
    {"escape", 0xff1b},
    {"tab", 0xff09},
    {"page_up", 0xff55},
    {"page_down", 0xff56},
}};
// F1 to F12 are consecutive keysyms, so Fn is kF1 + (n - 1): for example, "F5" gives 0xffbe + 4 =
// 0xffc2.
constexpr KeySym kF1 = 0xffbe;

// The first code point of UTF-8 text; a byte that does not start a valid sequence stands for
// itself.
std::uint32_t first_code_point(std::string_view text) {
  // `text` is never empty here, because parse_key returns early on ""; that keeps `text[0]` in
  // range.
  const auto point = util::decode_utf8(text, 0);
  return point ? point->code : static_cast<std::uint8_t>(text[0]);
}

KeySym character_key(std::uint32_t cp) {
  // Only ASCII capitals are folded, so "A" and "a" give the same keysym 0x61.
  if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
  // Latin-1 keysyms are the code points themselves; the rest of Unicode has its own range.
  if (cp < 0x100) return cp;
  // For example, "€" (U+20AC) gives 0x010020AC, while "é" (U+00E9) stays 0xe9 through the branch
  // above.
  return 0x01000000UL | cp;
}

}  // namespace

std::optional<KeySym> parse_key(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& named : kNamed) {
    if (named.name == name) return named.key;
  }
  // Only exact "F1" to "F12" match; "F13" or "f1" fall through and give the key of their first
  // character, 'f'.
  for (unsigned n = 1; n <= 12; ++n) {
    if (name == fmt::format("F{}", n)) return kF1 + (n - 1);
  }
  // Any other multi-character name, such as "Up" or "ab", is taken by its first character only:
  // 'u' and 'a'.
  return character_key(first_code_point(name));
}

KeyboardOutput* Keyboard::handle() {
  // The factory runs at most once across threads; on failure `output_` stays null, so the error is
  // logged once and later calls see a null handle.
  std::call_once(created_, [this] {
    auto created = factory_();
    if (created) {
      output_ = std::move(*created);
    } else {
      LOG_ERROR(kTarget, "Failed to init keyboard simulation: {}", created.error());
    }
  });
  return output_.get();
}

std::expected<void, std::string> Keyboard::send(std::string_view name, bool down) {
  const auto key = parse_key(name);
  if (!key) return std::unexpected(fmt::format("Unknown key: {}", name));
  auto* output = handle();
  // A failed creation is not retried; every later press or release ends here.
  if (!output) return std::unexpected(std::string("Keyboard unavailable"));
  std::lock_guard lock(mutex_);
  // Once a send has thrown, every later send fails here, even though the mutex itself is released
  // normally.
  if (poisoned_) return std::unexpected(std::string("poisoned lock: another task failed inside"));
  try {
    return output->send_key(*key, down);
  } catch (...) {
    poisoned_ = true;
    // The exception is rethrown to the caller after the flag is set; the lock_guard still releases
    // the mutex.
    throw;
  }
}

}  // namespace tandrel::bridge
