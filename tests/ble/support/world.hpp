/*
 * Helpers that hand tests shared simulated trainers, each built from the caller's clock and
 * options and given its own fixed peripheral id.
 */
#pragma once
// The simulated devices that most tests need, on one adapter.
#include <memory>

#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_elite_square.hpp"
#include "ble/sim/sim_ftms_trainer.hpp"
#include "ble/sim/sim_zwift_trainer.hpp"

namespace tandrel::ble::testing {

// Every id shares the first five address bytes and only `last` varies, so the 0x01 and 0x02 used
// below give two distinct peripherals.
inline PeripheralId peripheral_id(std::uint8_t last) {
  return PeripheralId{BDAddr{{0xC4, 0x0A, 0x1B, 0x2C, 0x3D, last}}};
}

inline std::shared_ptr<sim::SimFtmsTrainer> ftms_trainer(std::shared_ptr<runtime::Clock> clock,
                                                         sim::SimFtmsOptions options = {}) {
  return std::make_shared<sim::SimFtmsTrainer>(peripheral_id(0x01), std::move(options), std::move(clock));
}

inline std::shared_ptr<sim::SimZwiftTrainer> zwift_trainer(std::shared_ptr<runtime::Clock> clock,
                                                           sim::SimZwiftOptions options = {}) {
  return std::make_shared<sim::SimZwiftTrainer>(peripheral_id(0x02), std::move(options), std::move(clock));
}

}  // namespace tandrel::ble::testing
