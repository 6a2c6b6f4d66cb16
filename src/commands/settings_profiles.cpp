#include "commands/settings_profiles.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "commands/config_change.hpp"
#include "commands/gearbox.hpp"
#include "config/actions.hpp"
#include "config/buttons.hpp"

namespace tandrel::commands {

namespace {

using Json = nlohmann::ordered_json;
using Edit = std::expected<config::AppConfig, std::string>;

constexpr auto kDefaultProfile = "Default";

// The code point that starts at `text[at]` and its length; nullopt for malformed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  return std::pair{point, length};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_preset(std::string_view name) {
  return std::find(config::kPresetProfileNames.begin(), config::kPresetProfileNames.end(), name) !=
         config::kPresetProfileNames.end();
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  // Code points from the front; the end is found by walking forward and remembering where the
  // last non-space ended, so no backwards decoding is needed.
  std::size_t at = 0;
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (at < text.size()) {
    auto point = code_point_at(text, at);
    const std::size_t length = point ? point->second : 1;
    if (!point || !is_white_space(point->first)) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

runtime::Task<CommandResult> get_profiles(state::AppStateCell state) {
  Json info;
  {
    auto held = co_await state->lock();
    info["profiles"] = config::profile_set_json(held->config.profiles);
    info["active_profile"] = held->config.active_profile;
  }
  info["button_registry"] = config::button_registry_json(config::build_button_registry());
  info["available_actions"] = config::available_actions_json(config::build_available_actions());
  co_return info;
}

runtime::Task<CommandResult> set_active_profile(std::string profile_name, state::AppHandle& app,
                                                state::AppStateCell state) {
  auto changing = change_config(
      state,
      [&profile_name](const config::AppConfig& current) -> Edit {
        if (!current.profiles.contains(profile_name)) {
          return std::unexpected(fmt::format("Profile '{}' not found", profile_name));
        }
        auto changed = current;
        changed.active_profile = profile_name;
        return changed;
      },
      [&app](state::AppState& held) { emit_gearbox_state(app, held.gearbox.snapshot()); });
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  co_return nullptr;
}

runtime::Task<CommandResult> create_profile(std::string name, state::AppStateCell state) {
  // Sound behaviour: every Unicode white-space character is trimmed, not only ASCII blanks.
  const std::string trimmed = trim_unicode_space(name);
  if (trimmed.empty()) co_return std::unexpected(std::string("Name cannot be empty"));
  auto changing = change_config(state,
                                [&trimmed](const config::AppConfig& current) -> Edit {
                                  if (current.profiles.contains(trimmed))
                                    return std::unexpected(fmt::format("'{}' already exists", trimmed));
                                  auto changed = current;
                                  const auto source = current.profiles.find(current.active_profile);
                                  changed.profiles[trimmed] =
                                      source == current.profiles.end() ? config::Profile{} : source->second;
                                  changed.active_profile = trimmed;
                                  return changed;
                                },
                                {});
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  co_return nullptr;
}

runtime::Task<CommandResult> delete_profile(std::string name, state::AppStateCell state) {
  if (is_preset(name)) co_return std::unexpected(fmt::format("Cannot delete preset profile '{}'", name));
  auto changing = change_config(state,
                                [&name](const config::AppConfig& current) -> Edit {
                                  auto changed = current;
                                  changed.profiles.erase(name);
                                  if (changed.active_profile == name) changed.active_profile = kDefaultProfile;
                                  return changed;
                                },
                                {});
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  co_return nullptr;
}

}  // namespace tandrel::commands
