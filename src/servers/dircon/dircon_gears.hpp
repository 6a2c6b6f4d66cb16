#pragma once
// The virtual chainring and cog of one DirCon server run, and how a gear reaches the trainer: a
// Zwift-protocol trainer takes the gear ratio, an FTMS trainer a virtual wheel circumference
// followed by the cycling app's last simulation parameters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ble/devices/trainer.hpp"
#include "runtime/cell.hpp"
#include "runtime/task.hpp"
#include "servers/peer_log.hpp"
#include "state/app_handle.hpp"
#include "state/dircon_command.hpp"

namespace tandrel::servers {

struct SimParams {
  float wind_speed = 0.0F;  // m/s
  float grade = 0.0F;       // percent, as the app sent it
  float crr = 0.0F;
  float cw = 0.0F;  // kg/m
  bool operator==(const SimParams&) const = default;
};

// What the cycling app last asked of the trainer, for a resync.
enum class AppRequest { None, TargetPower, Simulation };

struct DirconGearState {
  std::vector<std::uint8_t> chainrings;
  std::vector<std::uint8_t> cassette;
  std::size_t front_gear = 0;
  std::size_t rear_gear = 0;
  std::size_t neutral_rear = 0;
  double base_circumference_mm = 2096.0;
  std::optional<SimParams> sim_params;
  AppRequest last_request = AppRequest::None;
  std::uint16_t last_target_power = 0;
  // The windows, told of every gear change; may be empty.
  std::shared_ptr<state::AppHandle> app;
};

using GearCell = std::shared_ptr<runtime::Cell<DirconGearState>>;

// First chainring, middle cog (length ÷ 2), no simulation parameters.
GearCell make_gear_state(std::vector<std::uint8_t> chainrings, std::vector<std::uint8_t> cassette,
                         std::shared_ptr<state::AppHandle> app);

// Chainring teeth ÷ cog teeth; 50 and 17 stand in for an index outside its list, with a warning.
// Each warning goes to `lines`, the server's peer log, when a cycling app's request asked for the
// value, and straight to the log when it is null (the server's own shifts and resyncs).
double dircon_gear_ratio(const DirconGearState& gears, PeerLog* lines);
// 2096 mm scaled by the ratio against the neutral gear's; warnings as above.
double dircon_wheel_circumference(const DirconGearState& gears, PeerLog* lines);

// The largest circumference the trainer's wire field carries (millimetres × 10 in 16 bits).
inline constexpr std::uint16_t kMaxWheelCircumferenceMm = 6553;
std::uint32_t gear_ratio_value(const DirconGearState& gears, PeerLog* lines);
std::uint16_t wheel_circumference_value(const DirconGearState& gears, PeerLog* lines);

// Tells the windows of the current gear ("virtual-gear-update"); a failure is warned of as above.
void publish_virtual_gear(const DirconGearState& gears, PeerLog* lines);
nlohmann::ordered_json virtual_gear_payload(const DirconGearState& gears);

// Runs one command of the server's queue: holds the gear state, and the trainer slot after it,
// until the trainer writes are done. Failures are logged.
runtime::Task<void> apply_dircon_shift(GearCell gears, ble::TrainerSlot trainer, state::DirconCommand command);

}  // namespace tandrel::servers
