#pragma once
// The emulated Fitness Machine Control Point: the cycling app's commands passed to the trainer.
#include <cstdint>
#include <vector>

#include "ble/devices/trainer.hpp"
#include "runtime/task.hpp"
#include "servers/dircon/dircon_gears.hpp"
#include "servers/gatt/client_state.hpp"
#include "servers/peer_log.hpp"

namespace tandrel::servers {

inline constexpr std::uint8_t kCpSuccess = 0x01;
inline constexpr std::uint8_t kCpNotSupported = 0x02;
inline constexpr std::uint8_t kCpOperationFailed = 0x04;

// Carries out one control-point write (opcode, then its parameters) and gives its result code.
// Its lines go to the server's peer log.
runtime::Task<std::uint8_t> handle_control_point(std::vector<std::uint8_t> value, SharedClientState client,
                                                 GearCell gears, ble::TrainerSlot trainer,
                                                 std::shared_ptr<PeerLog> lines);

}  // namespace tandrel::servers
