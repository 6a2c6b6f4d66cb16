#pragma once
// The persisted configuration (config.json) and its two sub-records.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/profiles.hpp"

namespace tandrel::config {

// One training zone; `max_pct` is the upper bound as a fraction of FTP (1.05 = 105 %).
struct ZoneConfig {
  std::string name;
  double max_pct = 0.0;

  static std::expected<ZoneConfig, std::string> from_json(const nlohmann::json& value);
  nlohmann::ordered_json to_json_value() const;

  bool operator==(const ZoneConfig&) const = default;
};

// A named drivetrain preset kept for the interface; tooth counts.
struct DrivetrainProfile {
  std::vector<std::uint8_t> chainrings;
  std::vector<std::uint8_t> cassette;

  static std::expected<DrivetrainProfile, std::string> from_json(const nlohmann::json& value);
  nlohmann::ordered_json to_json_value() const;

  bool operator==(const DrivetrainProfile&) const = default;
};

// The seven default zones, lowest first.
std::vector<ZoneConfig> default_zones();
// The 24 default gear ratios, lowest gear first.
std::vector<double> default_gears();

struct LoadedConfig;

// The whole configuration. The member order is the key order of every JSON form written, and so
// part of the file format. A default-constructed record holds the defaults and already satisfies
// every sanitizing rule.
struct AppConfig {
  std::uint16_t ftp = 200;
  std::uint16_t min_watts = 100;
  std::uint16_t max_watts = 600;
  std::uint16_t fine_step = 5;
  std::uint16_t fine_step_max = 30;
  std::uint64_t fine_acceleration_window_ms = 400;
  std::uint16_t ramp_rate_watts_per_sec = 15;
  std::vector<ZoneConfig> zones = default_zones();
  std::vector<double> gears = default_gears();
  std::uint8_t overlay_opacity = 82;
  std::vector<std::uint8_t> drivetrain_chainrings{34, 50};
  std::vector<std::uint8_t> drivetrain_cassette{28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11};
  std::unordered_map<std::string, DrivetrainProfile> drivetrain_profiles;
  std::optional<std::string> active_drivetrain_profile;
  std::string active_profile = "Default";
  ProfileSet profiles = build_builtin_profiles();
  std::optional<std::string> trainer_address;
  std::optional<std::string> trainer_name;
  std::string trainer_protocol = "ftms";
  std::string gear_mode = "sim";
  std::string cycling_app = "Zwift";
  std::string app_mode = "standalone";
  std::string zone_palette = "default";
  float rider_weight_kg = 75.0F;

  // Brings every member into its valid range; never fails. An empty drivetrain list takes its
  // default back, with a warn line.
  void sanitize();

  // The record as a JSON object value, members in the fixed key order.
  nlohmann::ordered_json to_json_value() const;
  // Compact text, the result body of the configuration commands. Fails only when a text member
  // holds malformed UTF-8 (our readers never produce one); the error is the encoder's text.
  std::expected<std::string, std::string> to_ipc_json() const;
  // Indented text, the content of config.json (two spaces, no final newline); fails as above.
  std::expected<std::string, std::string> to_pretty_json() const;

  // Decodes a parsed JSON value (an object or the 24-element array form); the error is the text
  // of the first failure. Absent keys take their defaults, keys of no member are ignored.
  static std::expected<AppConfig, std::string> from_json(const nlohmann::json& value);
  // Decodes the `config` argument of the save command by the same rules.
  static std::expected<AppConfig, std::string> from_ipc_args(const nlohmann::json& config);

  // Reads config.json from its place; never fails and never writes (falls back to the defaults,
  // saying why when the file was there). LoadedConfig is in config_file.hpp.
  static LoadedConfig load();
  // Writes the record, as it is, to config.json; the error is "mkdir failed: {}",
  // "serialize: {}" or "write failed: {}".
  std::expected<void, std::string> save() const;

  bool operator==(const AppConfig&) const = default;
};

// The application mode "bridge" (exactly): the program poses as a trainer to a cycling app, and
// gear and fine actions shift the DirCon server's virtual gears instead of the gearbox.
bool is_bridge_mode(const AppConfig& config);

}  // namespace tandrel::config
