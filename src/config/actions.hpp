#pragma once
// The catalogue of action ids the profile editor offers. It does not limit what a profile may
// hold: the keyboard output and the MyWhoosh controls accept more names than are offered here.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel::config {

// The 88 assignable ids in catalogue order: shift levers, fine and gear steps, named keys,
// function keys, letters, digits, MyWhoosh moves, cameras and emotes, `none`. The internal ids
// `release` and "_resync" are never offered.
std::vector<std::string> build_available_actions();

// JSON form: an array of the ids in catalogue order.
nlohmann::ordered_json available_actions_json(const std::vector<std::string>& actions);

}  // namespace tandrel::config
