#pragma once
// The messages of the DirCon server's command queue.
#include <cstdint>
#include <variant>
#include <vector>

namespace tandrel::state {

// Moves the rear (cassette) index by `step`; +1 is the next entry of the cassette list.
struct ShiftRear {
  std::int32_t step = 0;
  bool operator==(const ShiftRear&) const = default;
};

// Moves the front (chainring) index by `step`; +1 is the next entry of the chainring list.
struct ShiftFront {
  std::int32_t step = 0;
  bool operator==(const ShiftFront&) const = default;
};

// Replaces the server's drivetrain; tooth counts in configured order.
struct SetDrivetrain {
  std::vector<std::uint8_t> chainrings;
  std::vector<std::uint8_t> cassette;
  bool operator==(const SetDrivetrain&) const = default;
};

// Re-sends to the trainer what the cycling app last asked of it (after a trainer reconnect or a
// settings save in bridge mode).
struct Resync {
  bool operator==(const Resync&) const = default;
};

using DirconCommand = std::variant<ShiftRear, ShiftFront, SetDrivetrain, Resync>;

inline constexpr std::size_t kDirconQueueCapacity = 32;

}  // namespace tandrel::state
