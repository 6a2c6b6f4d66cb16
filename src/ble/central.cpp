/*
 * Searches a discovered characteristic list linearly for a UUID and returns a copy of the first
 * match.
 */
#include "ble/central.hpp"

#include <algorithm>

namespace tandrel::ble {

std::optional<Characteristic> find_characteristic(const std::vector<Characteristic>& characteristics,
                                                  const Uuid& uuid) {
  const auto it = std::find_if(characteristics.begin(), characteristics.end(),
                               [&](const Characteristic& c) { return c.uuid == uuid; });
  // An empty list or no match gives nothing.
  if (it == characteristics.end()) return std::nullopt;
  return *it;
}

}  // namespace tandrel::ble
