// The JSON forms of the configuration: a member order fixed by the record, maps in ascending key
// order (readers find members by name; a stable order keeps the file diff-friendly).
#include <algorithm>
#include <cmath>
#include <vector>

#include "config/config_model.hpp"
#include "util/json_number.hpp"

namespace tandrel::config {
namespace {

using OrderedJson = nlohmann::ordered_json;

// A NaN or infinite value is written as null, because JSON has no literal for either; a NaN
// max_pct, for example, comes out as "max_pct": null.
OrderedJson double_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// An absent value is written as an explicit null rather than the key being left out, so every key
// of the record appears in each JSON form.
OrderedJson optional_text_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// Each count is pushed as a JSON number, not a character, giving for example [34, 50] for the
// default chainrings.
OrderedJson tooth_counts_json(const std::vector<std::uint8_t>& teeth) {
  OrderedJson array = OrderedJson::array();
  for (const auto count : teeth) array.push_back(count);
  return array;
}

// Sorts pointers to the entries instead of copying them, then emits members in ascending key
// order, so the output never depends on the map's own iteration order. Keys of a map are unique,
// so the order has no ties.
template <class Map, class ToJson>
OrderedJson sorted_object(const Map& map, ToJson to_json) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  OrderedJson object = OrderedJson::object();
  for (const auto* entry : entries) object.emplace(entry->first, to_json(entry->second));
  return object;
}

// The library's exceptions are turned into an error string carrying what(). Callers pass -1 for
// the compact form and 2 for the indented form.
std::expected<std::string, std::string> dump(const OrderedJson& value, int indent) {
  try {
    return util::dump_json(value, indent);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

OrderedJson ZoneConfig::to_json_value() const {
  OrderedJson object = OrderedJson::object();
  object.emplace("name", name);
  object.emplace("max_pct", double_json(max_pct));
  return object;
}

OrderedJson DrivetrainProfile::to_json_value() const {
  OrderedJson object = OrderedJson::object();
  object.emplace("chainrings", tooth_counts_json(chainrings));
  object.emplace("cassette", tooth_counts_json(cassette));
  return object;
}

// Builds two levels of sorted objects: profiles by name, and within each profile its keys, each
// mapped to its action text.
OrderedJson profile_set_json(const ProfileSet& profiles) {
  return sorted_object(profiles, [](const Profile& profile) {
    return sorted_object(profile, [](const std::string& action) { return OrderedJson(action); });
  });
}

// The emplace order below fixes the key order of config.json and the command replies. Zone bounds
// and gear ratios go through double_json, so a non-finite entry is written as null.
OrderedJson AppConfig::to_json_value() const {
  OrderedJson zones_json = OrderedJson::array();
  for (const auto& zone : zones) zones_json.push_back(zone.to_json_value());
  OrderedJson gears_json = OrderedJson::array();
  for (const auto ratio : gears) gears_json.push_back(double_json(ratio));

  OrderedJson object = OrderedJson::object();
  object.emplace("ftp", ftp);
  object.emplace("min_watts", min_watts);
  object.emplace("max_watts", max_watts);
  object.emplace("fine_step", fine_step);
  object.emplace("fine_step_max", fine_step_max);
  object.emplace("fine_acceleration_window_ms", fine_acceleration_window_ms);
  object.emplace("ramp_rate_watts_per_sec", ramp_rate_watts_per_sec);
  object.emplace("zones", std::move(zones_json));
  object.emplace("gears", std::move(gears_json));
  object.emplace("overlay_opacity", overlay_opacity);
  object.emplace("drivetrain_chainrings", tooth_counts_json(drivetrain_chainrings));
  object.emplace("drivetrain_cassette", tooth_counts_json(drivetrain_cassette));
  object.emplace("drivetrain_profiles", sorted_object(drivetrain_profiles, [](const DrivetrainProfile& preset) {
                   return preset.to_json_value();
                 }));
  object.emplace("active_drivetrain_profile", optional_text_json(active_drivetrain_profile));
  object.emplace("active_profile", active_profile);
  object.emplace("profiles", profile_set_json(profiles));
  object.emplace("trainer_address", optional_text_json(trainer_address));
  object.emplace("trainer_name", optional_text_json(trainer_name));
  object.emplace("trainer_protocol", trainer_protocol);
  object.emplace("gear_mode", gear_mode);
  object.emplace("cycling_app", cycling_app);
  object.emplace("app_mode", app_mode);
  object.emplace("zone_palette", zone_palette);
  object.emplace("rider_weight_kg", util::float_json(rider_weight_kg));
  return object;
}

// The compact text on one line, as returned by the configuration commands.
std::expected<std::string, std::string> AppConfig::to_ipc_json() const { return dump(to_json_value(), -1); }

// The file form, indented by two spaces.
std::expected<std::string, std::string> AppConfig::to_pretty_json() const { return dump(to_json_value(), 2); }

}  // namespace tandrel::config
