// Decoding of the configuration records from parsed JSON. Shapes, JSON kinds and integer ranges
// are checked here and nothing more: the clamps belong to sanitizing. Integers are read by kind
// and range by hand, never through a converting getter, so 200.0 is a type error for an integer
// member and 70000 a value error for a 16-bit one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config_model.hpp"
#include "util/quoted_text.hpp"

namespace tandrel::config {
namespace {

using Error = std::optional<std::string>;

// What was found, as the first hole of "invalid type" and "invalid value".
template <class J>
std::string found_text(const J& value) {
  // Describes a value's kind and content for error messages. Each integer kind is printed with its
  // own type, so a large unsigned value is printed exactly.
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      // The library prints doubles in their shortest round-trip form, always with a fraction.
      return fmt::format("floating point `{}`", J(value.template get<double>()).dump());
    case nlohmann::json::value_t::string:
      return "string " + util::quoted_debug(value.template get_ref<const std::string&>());
    // JSON arrays and binary values are both reported as a "sequence".
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: return "sequence";
    // Objects and discarded values leave the switch and are reported as a "map", as is any value
    // outside these cases.
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::discarded: break;
  }
  return "map";
}

template <class J>
std::string invalid_type(const J& value, std::string_view expected) {
  // For example, a boolean where a number is expected gives "invalid type: boolean `true`,
  // expected f64".
  return fmt::format("invalid type: {}, expected {}", found_text(value), expected);
}

template <class J>
std::string invalid_value(const J& value, std::string_view expected) {
  // Used when the kind fits but the value does not. For example, -1 for a u8 gives "invalid value:
  // integer `-1`, expected u8".
  return fmt::format("invalid value: {}, expected {}", found_text(value), expected);
}

// For example, an empty array for a zone gives "invalid length 0, expected struct ZoneConfig with
// 2 elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

// This is the expected text when an array is longer than the record it fills.
constexpr std::string_view kFewerElements = "fewer elements in array";

// The members of an object, visited in ascending byte order of their keys.
template <class J>
std::vector<std::pair<const std::string*, const J*>> sorted_members(const J& object) {
  // The pointers point into `object` and are valid only while it lives and is not changed.
  std::vector<std::pair<const std::string*, const J*>> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(&it.key(), &it.value());
  // Sorting makes the decoding order independent of how the object stores its members. When
  // several members are wrong, the error reported is for the first key in byte order.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return members;
}

template <class T>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  // Every type other than uint8_t and uint16_t is named "u64" in messages.
  return "u64";
}

template <class T, class J>
Error decode_unsigned(const J& value, T& out) {
  constexpr auto expected = unsigned_name<T>();
  std::uint64_t number = 0;
  // JSON integers come as an unsigned or a signed kind, and both are widened to 64 bits. A
  // negative signed integer is an invalid value; a float or any other kind is an invalid type.
  if (value.is_number_unsigned()) {
    number = value.template get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const auto signed_number = value.template get<std::int64_t>();
    if (signed_number < 0) return invalid_value(value, expected);
    number = static_cast<std::uint64_t>(signed_number);
  } else {
    return invalid_type(value, expected);
  }
  // The range check runs on the widened value. For a u8, 256 is rejected as "invalid value:
  // integer `256`, expected u8", and out is left unchanged.
  if (number > std::numeric_limits<T>::max()) return invalid_value(value, expected);
  out = static_cast<T>(number);
  return std::nullopt;
}

// Integers are accepted and converted. Those above 2^53 can round to the nearest double.
template <class J>
Error decode_f64(const J& value, double& out) {
  if (value.is_number_unsigned()) {
    out = static_cast<double>(value.template get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = static_cast<double>(value.template get<std::int64_t>());
  } else if (value.is_number_float()) {
    out = value.template get<double>();
  } else {
    return invalid_type(value, "f64");
  }
  return std::nullopt;
}

// Nearest single-precision value; magnitudes from the midpoint above the largest float round to
// infinity (converting them directly would be undefined).
float nearest_float(double value) {
  constexpr double kOverflowMidpoint = 0x1.ffffffp127;
  // The test uses >=, so the midpoint itself becomes infinity, as round-to-nearest-even would
  // give, since the largest float's last mantissa bit is odd.
  if (value >= kOverflowMidpoint) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflowMidpoint) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

template <class J>
Error decode_f32(const J& value, float& out) {
  // Integers are converted directly, because even the largest 64-bit value is far below the float
  // maximum. Only doubles can overflow, and they go through nearest_float.
  if (value.is_number_unsigned()) {
    out = static_cast<float>(value.template get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = static_cast<float>(value.template get<std::int64_t>());
  } else if (value.is_number_float()) {
    out = nearest_float(value.template get<double>());
  } else {
    return invalid_type(value, "f32");
  }
  return std::nullopt;
}

template <class J>
Error decode_string(const J& value, std::string& out) {
  // Only a JSON string is accepted; null is a type error here.
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.template get_ref<const std::string&>();
  return std::nullopt;
}

template <class J>
Error decode_optional_string(const J& value, std::optional<std::string>& out) {
  // An explicit null empties the optional; any other non-string kind gives the string type error.
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto error = decode_string(value, text)) return error;
  out = std::move(text);
  return std::nullopt;
}

template <class T, class J, class DecodeElement>
Error decode_list(const J& value, std::vector<T>& out, DecodeElement decode_element) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  // Elements are decoded into a local list and moved into `out` only when all succeed, so a
  // failure leaves `out` as it was. The error does not say which element failed.
  std::vector<T> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (auto error = decode_element(element, item)) return error;
    list.push_back(std::move(item));
  }
  out = std::move(list);
  return std::nullopt;
}

template <class T, class J, class DecodeValue>
Error decode_map(const J& value, std::unordered_map<std::string, T>& out, DecodeValue decode_value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::unordered_map<std::string, T> map;
  map.reserve(value.size());
  // Values are decoded in byte order of their keys, so the first failing key in that order is
  // reported. As with lists, `out` changes only on success.
  for (const auto& [key, member] : sorted_members(value)) {
    T item{};
    if (auto error = decode_value(*member, item)) return error;
    map.insert_or_assign(*key, std::move(item));
  }
  out = std::move(map);
  return std::nullopt;
}

template <class J>
Error decode_tooth_counts(const J& value, std::vector<std::uint8_t>& out) {
  // Each tooth count must fit a u8 (0 to 255), so 256 gives an invalid value.
  return decode_list(value, out, [](const J& element, std::uint8_t& item) { return decode_unsigned(element, item); });
}

template <class J>
Error decode_profile(const J& value, Profile& out) {
  // Each value must be a string; the keys are taken as they are.
  return decode_map(value, out, [](const J& action, std::string& item) { return decode_string(action, item); });
}

// A two-member sub-record: the object form needs both keys, the array form exactly two elements.
template <class J, class Record>
struct SubRecordShape {
  // The type name used in length and type errors.
  std::string_view name;       // "struct ZoneConfig"
  std::string_view first_key;  // in declaration order
  std::string_view second_key;
  // Plain function pointers, filled from captureless lambdas.
  Error (*decode_first)(const J&, Record&);
  Error (*decode_second)(const J&, Record&);
};

template <class J, class Record>
std::expected<Record, std::string> decode_sub_record(const J& value, const SubRecordShape<J, Record>& shape) {
  // The record starts value-initialized, and both members are then set from the JSON.
  Record record{};
  if (value.is_object()) {
    bool has_first = false;
    bool has_second = false;
    // Keys other than the two named ones are ignored. A decode error in a present member is
    // reported before any missing-field error.
    for (const auto& [key, member] : sorted_members(value)) {
      Error error;
      if (*key == shape.first_key) {
        error = shape.decode_first(*member, record);
        has_first = true;
      } else if (*key == shape.second_key) {
        error = shape.decode_second(*member, record);
        has_second = true;
      }
      if (error) return std::unexpected(std::move(*error));
    }
    // For example, {"name": "Z1"} gives "missing field `max_pct`".
    if (!has_first) return std::unexpected(fmt::format("missing field `{}`", shape.first_key));
    if (!has_second) return std::unexpected(fmt::format("missing field `{}`", shape.second_key));
    return record;
  }
  if (value.is_array()) {
    const std::string with_two = fmt::format("{} with 2 elements", shape.name);
    if (value.empty()) return std::unexpected(invalid_length(0, with_two));
    // The first element is decoded before the length is checked. So [5] reports the first
    // element's type error, while ["Z1"] reports "invalid length 1".
    if (auto error = shape.decode_first(value[0], record)) return std::unexpected(std::move(*error));
    if (value.size() < 2) return std::unexpected(invalid_length(1, with_two));
    if (auto error = shape.decode_second(value[1], record)) return std::unexpected(std::move(*error));
    // A longer array is rejected only after both elements have decoded. For example, three
    // elements give "invalid length 3, expected fewer elements in array".
    if (value.size() > 2) return std::unexpected(invalid_length(value.size(), kFewerElements));
    return record;
  }
  // Any other kind, such as a string, gives "invalid type: ..., expected struct ZoneConfig".
  return std::unexpected(invalid_type(value, shape.name));
}

template <class J>
std::expected<ZoneConfig, std::string> decode_zone(const J& value) {
  // The shape is built once for each JSON type and then reused on every call.
  static const SubRecordShape<J, ZoneConfig> shape{
      "struct ZoneConfig", "name", "max_pct", [](const J& v, ZoneConfig& zone) { return decode_string(v, zone.name); },
      [](const J& v, ZoneConfig& zone) { return decode_f64(v, zone.max_pct); }};
  return decode_sub_record(value, shape);
}

template <class J>
std::expected<DrivetrainProfile, std::string> decode_drivetrain_profile(const J& value) {
  static const SubRecordShape<J, DrivetrainProfile> shape{
      "struct DrivetrainProfile", "chainrings", "cassette",
      [](const J& v, DrivetrainProfile& preset) { return decode_tooth_counts(v, preset.chainrings); },
      [](const J& v, DrivetrainProfile& preset) { return decode_tooth_counts(v, preset.cassette); }};
  return decode_sub_record(value, shape);
}

template <class J>
using FieldDecoder = Error (*)(const J&, AppConfig&);

template <class J>
struct Field {
  std::string_view key;
  FieldDecoder<J> decode;
};

// The members in record order: the array form is read in this order.
template <class J>
const std::array<Field<J>, 24>& config_fields() {
  // Position i of the array form decodes into fields[i], so reordering these entries changes how
  // stored arrays are read. The table has 24 entries.
  static const std::array<Field<J>, 24> fields{{
      {"ftp", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.ftp); }},
      {"min_watts", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.min_watts); }},
      {"max_watts", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.max_watts); }},
      {"fine_step", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.fine_step); }},
      {"fine_step_max", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.fine_step_max); }},
      {"fine_acceleration_window_ms",
       [](const J& v, AppConfig& c) { return decode_unsigned(v, c.fine_acceleration_window_ms); }},
      {"ramp_rate_watts_per_sec",
       [](const J& v, AppConfig& c) { return decode_unsigned(v, c.ramp_rate_watts_per_sec); }},
      {"zones",
       [](const J& v, AppConfig& c) {
         // Each zone uses the two-member sub-record rules; the first zone that fails ends the list
         // with its error.
         return decode_list(v, c.zones, [](const J& element, ZoneConfig& zone) -> Error {
           auto decoded = decode_zone(element);
           if (!decoded) return std::move(decoded.error());
           zone = std::move(*decoded);
           return std::nullopt;
         });
       }},
      {"gears",
       [](const J& v, AppConfig& c) {
         return decode_list(v, c.gears, [](const J& element, double& ratio) { return decode_f64(element, ratio); });
       }},
      {"overlay_opacity", [](const J& v, AppConfig& c) { return decode_unsigned(v, c.overlay_opacity); }},
      {"drivetrain_chainrings",
       [](const J& v, AppConfig& c) { return decode_tooth_counts(v, c.drivetrain_chainrings); }},
      {"drivetrain_cassette", [](const J& v, AppConfig& c) { return decode_tooth_counts(v, c.drivetrain_cassette); }},
      {"drivetrain_profiles",
       [](const J& v, AppConfig& c) {
         // Each named drivetrain preset must pass the sub-record rules for chainrings and
         // cassette.
         return decode_map(v, c.drivetrain_profiles, [](const J& element, DrivetrainProfile& preset) -> Error {
           auto decoded = decode_drivetrain_profile(element);
           if (!decoded) return std::move(decoded.error());
           preset = std::move(*decoded);
           return std::nullopt;
         });
       }},
      {"active_drivetrain_profile",
       [](const J& v, AppConfig& c) { return decode_optional_string(v, c.active_drivetrain_profile); }},
      {"active_profile", [](const J& v, AppConfig& c) { return decode_string(v, c.active_profile); }},
      {"profiles",
       [](const J& v, AppConfig& c) {
         return decode_map(v, c.profiles,
                           [](const J& element, Profile& profile) { return decode_profile(element, profile); });
       }},
      {"trainer_address", [](const J& v, AppConfig& c) { return decode_optional_string(v, c.trainer_address); }},
      {"trainer_name", [](const J& v, AppConfig& c) { return decode_optional_string(v, c.trainer_name); }},
      {"trainer_protocol", [](const J& v, AppConfig& c) { return decode_string(v, c.trainer_protocol); }},
      {"gear_mode", [](const J& v, AppConfig& c) { return decode_string(v, c.gear_mode); }},
      {"cycling_app", [](const J& v, AppConfig& c) { return decode_string(v, c.cycling_app); }},
      {"app_mode", [](const J& v, AppConfig& c) { return decode_string(v, c.app_mode); }},
      {"zone_palette", [](const J& v, AppConfig& c) { return decode_string(v, c.zone_palette); }},
      {"rider_weight_kg", [](const J& v, AppConfig& c) { return decode_f32(v, c.rider_weight_kg); }},
  }};
  return fields;
}

template <class J>
std::expected<AppConfig, std::string> decode_config(const J& value) {
  const auto& fields = config_fields<J>();
  // Members that do not occur keep their defaults.
  AppConfig config;
  // Unknown keys are skipped. Each member is matched by a linear search over the 24 fields, in key
  // byte order, so a later key can never hide an earlier key's error.
  if (value.is_object()) {
    for (const auto& [key, member] : sorted_members(value)) {
      const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.key == *key; });
      if (field == fields.end()) continue;
      if (auto error = field->decode(*member, config)) return std::unexpected(std::move(*error));
    }
    return config;
  }
  if (value.is_array()) {
    // A shorter array leaves the remaining fields at their defaults; for example, [250] sets only
    // ftp.
    const std::size_t decoded = std::min(value.size(), fields.size());
    for (std::size_t i = 0; i < decoded; ++i) {
      if (auto error = fields[i].decode(value[i], config)) return std::unexpected(std::move(*error));
    }
    // A longer array first decodes all 24 fields. For example, 25 elements then give "invalid
    // length 25, expected fewer elements in array".
    if (value.size() > fields.size()) return std::unexpected(invalid_length(value.size(), kFewerElements));
    return config;
  }
  // Any other kind, such as null, gives "invalid type: null, expected struct AppConfig".
  return std::unexpected(invalid_type(value, "struct AppConfig"));
}

}  // namespace

// These public entry points instantiate the templates for nlohmann::json, so they report the same
// messages as the inner decoders.
std::expected<ZoneConfig, std::string> ZoneConfig::from_json(const nlohmann::json& value) { return decode_zone(value); }

std::expected<DrivetrainProfile, std::string> DrivetrainProfile::from_json(const nlohmann::json& value) {
  return decode_drivetrain_profile(value);
}

std::expected<AppConfig, std::string> AppConfig::from_json(const nlohmann::json& value) { return decode_config(value); }

// The save command's argument is decoded on its own: nothing of the stored record is merged in
// and no bindings are migrated, so an absent key takes its default.
std::expected<AppConfig, std::string> AppConfig::from_ipc_args(const nlohmann::json& config) {
  // Uses the same decoder as from_json, so the save command reports the same error texts.
  return decode_config(config);
}

}  // namespace tandrel::config
