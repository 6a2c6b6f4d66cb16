#pragma once
// Which training zone a target power falls in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/config_model.hpp"

namespace tandrel::state {

struct PowerZone {
  std::size_t index = 0;
  std::string_view name;  // refers into the zone list it was found in
};

// The first zone whose `max_pct` is at least watts ÷ ftp, else the last zone; an empty name and
// index 0 without zones. An ftp of 0 makes the ratio infinite (or not a number at 0 W), which no
// bound satisfies, so the last zone is taken.
PowerZone zone_of(std::span<const config::ZoneConfig> zones, std::uint16_t watts, std::uint16_t ftp);

}  // namespace tandrel::state
