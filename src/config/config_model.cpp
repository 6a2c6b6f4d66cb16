/*
 * Supplies the default zone and gear tables that AppConfig's member initializers call, so each
 * default-constructed record gets fresh copies, and tests whether a record's application mode is
 * exactly "bridge".
 */
#include "config/config_model.hpp"

namespace tandrel::config {

std::vector<ZoneConfig> default_zones() {
  return {
      {"Recovery", 0.6},   {"Endurance", 0.75}, {"Tempo", 0.88},     {"Sweet Spot", 0.95},
      {"Threshold", 1.05}, {"VO2 Max", 1.2},    {"Anaerobic", 9.99},
  };
}

std::vector<double> default_gears() {
  return {0.75, 0.87, 0.99, 1.11, 1.23, 1.38, 1.53, 1.68, 1.86, 2.04, 2.22, 2.4,
          2.61, 2.82, 3.03, 3.24, 3.49, 3.74, 3.99, 4.24, 4.54, 4.84, 5.14, 5.49};
}

bool is_bridge_mode(const AppConfig& config) { return config.app_mode == "bridge"; }

}  // namespace tandrel::config
