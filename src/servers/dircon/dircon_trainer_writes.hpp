#pragma once
// What the DirCon server writes to the trainer: the cycling app's target power and simulation, and
// the virtual gear. These writes keep no time limit beyond the trainer operations' own retry and
// count toward no disconnect: the app learns of a failure from the control point's answer.
#include <cstdint>

#include "ble/devices/trainer.hpp"
#include "ble/devices/trainer_write.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/dircon_gears.hpp"
#include "servers/peer_log.hpp"

namespace tandrel::servers {

// Whether the write succeeded. A failure is logged to `lines`, the server's peer log, when a
// cycling app's request caused the write, and to the plain log when it is null (the server's own
// shifts and resyncs).
runtime::Task<bool> write_target_power(ble::Trainer& trainer, std::uint16_t watts, PeerLog* lines);
// The grade held to ±100 %, as the app's value passes to the trainer.
runtime::Task<bool> write_simulation(ble::Trainer& trainer, SimParams params, PeerLog* lines);

// The current gear: the ratio to a Zwift-protocol trainer, the circumference to an FTMS one. The
// caller tells of a failure, or not; the calculations' fallback warnings go to `lines` as above.
runtime::Task<ble::WriteResult> write_virtual_gear(ble::Trainer& trainer, const DirconGearState& gears, PeerLog* lines);

}  // namespace tandrel::servers
