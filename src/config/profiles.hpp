#pragma once
// Button profiles: which action id each controller input sends.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace tandrel::config {

// Button code -> action id. Keys and values are free texts; nothing checks them against the
// button registry or the action catalogue.
using Profile = std::unordered_map<std::string, std::string>;

// Profile name (case-sensitive) -> profile.
using ProfileSet = std::unordered_map<std::string, Profile>;

// The profiles every fresh configuration starts with; they cannot be deleted.
inline constexpr std::array<std::string_view, 4> kPresetProfileNames = {"Default", "Zwift", "MyWhoosh", "Rouvy"};

// A new set holding the four built-in profiles, each binding all twenty inputs.
ProfileSet build_builtin_profiles();

// JSON form of a profile set: profile name -> {button code -> action id}. Readers must find members
// by name; we write them in ascending key order.
nlohmann::ordered_json profile_set_json(const ProfileSet& profiles);

}  // namespace tandrel::config
