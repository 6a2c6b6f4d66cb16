/*
 * Simulates a button controller with one notify-only characteristic. press takes the next sequence
 * number under sequence_mutex_ and notifies the value built by button_value outside that lock, and
 * play runs a timed script of presses on the peripheral's clock.
 */
#include "ble/sim/sim_elite_square.hpp"

#include "ble/gatt_uuids.hpp"

namespace tandrel::ble::sim {

namespace {
constexpr Uuid kSquareServiceUuid = uuid("347b0001-7635-408b-8918-8ff3949ce592");
}

SimEliteSquare::SimEliteSquare(PeripheralId id, std::string local_name, std::shared_ptr<runtime::Clock> clock)
    : SimPeripheral(id, PeripheralProperties{std::move(local_name), {kSquareServiceUuid}},
                    {SimCharacteristic{kSquareButtonCharUuid, kSquareServiceUuid, true, false}}, std::move(clock)) {}

void SimEliteSquare::press(std::uint32_t mask) {
  std::uint8_t sequence = 0;
  {
    const std::lock_guard lock(sequence_mutex_);
    // The post-increment wraps from 255 back to 0, so byte 0 cycles through all 256 values.
    sequence = sequence_++;
  }
  notify(kSquareButtonCharUuid, button_value(mask, sequence));
}

runtime::Task<void> SimEliteSquare::play(std::vector<Step> script) {
  for (const auto& step : script) {
    co_await clock().sleep(step.after);
    press(step.mask);
  }
}

// Mask 0x00010002 with sequence 5 gives the bytes 05 00 00 00 01 00 02 00.
std::vector<std::uint8_t> SimEliteSquare::button_value(std::uint32_t mask, std::uint8_t sequence) {
  return {sequence,
          0x00,
          0x00,
          static_cast<std::uint8_t>(mask >> 24),
          static_cast<std::uint8_t>(mask >> 16),
          static_cast<std::uint8_t>(mask >> 8),
          static_cast<std::uint8_t>(mask),
          0x00};
}

}  // namespace tandrel::ble::sim
