/*
 * Implements the profile commands over AppState. get_profiles reads the profiles and the active
 * name under the state lock, then adds the button registry and the action catalogue, which do not
 * depend on state. Each changing command gives change_config an edit that builds a new AppConfig
 * from the current one or returns an error. It then awaits change_config and passes any error
 * through unchanged, returning null on success. Only set_active_profile passes a follow-up, which
 * emits the gearbox snapshot.
 */
#include "commands/settings_profiles.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "commands/config_change.hpp"
#include "commands/gearbox.hpp"
#include "config/actions.hpp"
#include "config/buttons.hpp"
#include "util/utf8.hpp"

namespace tandrel::commands {

namespace {

using Json = nlohmann::ordered_json;
using Edit = std::expected<config::AppConfig, std::string>;

// This profile becomes active when the active one is deleted. The delete edit does not check that
// it exists.
constexpr auto kDefaultProfile = "Default";

// A linear search over the preset names. It compares exactly, so a name that differs only in case
// is not a preset.
bool is_preset(std::string_view name) {
  return std::find(config::kPresetProfileNames.begin(), config::kPresetProfileNames.end(), name) !=
         config::kPresetProfileNames.end();
}

}  // namespace

runtime::Task<CommandResult> get_profiles(state::AppStateCell state) {
  Json info;
  {
    // The lock covers only this block and is released before the registry and catalogue are built.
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
  // The edit and follow-up lambdas capture locals by reference. The returned task is awaited in
  // this same frame, so those locals are alive while it runs.
  auto changing = change_config(
      state,
      [&profile_name](const config::AppConfig& current) -> Edit {
        // The name must match a stored key exactly, with no trimming. An unknown name returns the
        // error and leaves the configuration unchanged.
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
  const std::string trimmed = util::trim_unicode_space(name);
  // A name made only of white space trims to empty and is rejected before any lock is taken.
  if (trimmed.empty()) co_return std::unexpected(std::string("Name cannot be empty"));
  auto changing = change_config(state,
                                [&trimmed](const config::AppConfig& current) -> Edit {
                                  // Duplicates are found on the trimmed bytes, so "Default" and
                                  // "default" count as different profiles.
                                  if (current.profiles.contains(trimmed))
                                    return std::unexpected(fmt::format("'{}' already exists", trimmed));
                                  auto changed = current;
                                  // The new profile copies the active profile's bindings. If the
                                  // active name has no stored profile, the new one starts as an
                                  // empty Profile.
                                  const auto source = current.profiles.find(current.active_profile);
                                  changed.profiles[trimmed] =
                                      source == current.profiles.end() ? config::Profile{} : source->second;
                                  // Creating a profile also switches to it.
                                  changed.active_profile = trimmed;
                                  return changed;
                                },
                                {});
  auto committed = co_await std::move(changing);
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  co_return nullptr;
}

runtime::Task<CommandResult> delete_profile(std::string name, state::AppStateCell state) {
  // The preset check uses the name exactly as given and runs before the state is touched.
  if (is_preset(name)) co_return std::unexpected(fmt::format("Cannot delete preset profile '{}'", name));
  auto changing = change_config(state,
                                [&name](const config::AppConfig& current) -> Edit {
                                  auto changed = current;
                                  // Erasing a name that does not exist is not an error; the
                                  // unchanged configuration still goes through change_config.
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
