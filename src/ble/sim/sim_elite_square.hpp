#pragma once
// A simulated Elite Square: one button characteristic that notifies the 32-bit button mask of
// both hand units, big-endian in bytes 3 to 6.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ble/sim/sim_peripheral.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble::sim {

class SimEliteSquare : public SimPeripheral {
 public:
  struct Step {
    runtime::Clock::duration after;  // since the previous step
    std::uint32_t mask;              // 0 releases every button
  };

  SimEliteSquare(PeripheralId id, std::string local_name, std::shared_ptr<runtime::Clock> clock);

  // Notifies the mask (0: all buttons released).
  void press(std::uint32_t mask);
  void release() { press(0); }
  // Plays the steps on the clock.
  runtime::Task<void> play(std::vector<Step> script);

  // The notification value for `mask`; byte 0 counts the notifications, as the controller's own
  // header changes from one report to the next.
  static std::vector<std::uint8_t> button_value(std::uint32_t mask, std::uint8_t sequence);

 private:
  std::mutex sequence_mutex_;
  std::uint8_t sequence_ = 0;
};

}  // namespace tandrel::ble::sim
