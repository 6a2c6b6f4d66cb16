/*
 * Builds a self-contained simulated setup on one shared clock: an adapter, three peripherals
 * registered on it and a manager over that single adapter. The square and the FTMS trainer are
 * known to the adapter at once, while the Zwift trainer is registered as an advertiser with a
 * two-second delay.
 */
#include "ble/sim/sim_world.hpp"

#include <chrono>

namespace tandrel::ble::sim {

SimWorld make_sim_world(std::shared_ptr<runtime::Clock> clock, asio::any_io_executor executor) {
  using namespace std::chrono_literals;
  SimWorld world;
  world.adapter = std::make_shared<SimAdapter>("Simulated adapter (hci0)", clock);
  world.square =
      std::make_shared<SimEliteSquare>(PeripheralId{{{0xE1, 0x17, 0x5A, 0x00, 0x00, 0x01}}}, "SQUARE 0001", clock);
  world.ftms_trainer = std::make_shared<SimFtmsTrainer>(
      PeripheralId{{{0xF7, 0x35, 0x00, 0x00, 0x00, 0x02}}},
      SimFtmsOptions{.local_name = "KICKR CORE 0002", .telemetry_period = 250ms, .executor = executor}, clock);
  world.zwift_trainer = std::make_shared<SimZwiftTrainer>(
      PeripheralId{{{0xD2, 0x0B, 0x00, 0x00, 0x00, 0x03}}},
      SimZwiftOptions{.local_name = "Zwift Hub 0003", .telemetry_period = 250ms, .executor = executor}, clock);
  // Both trainers start at 85 rpm because the Zwift trainer reports zero power and zero speed
  // while its cadence is 0.
  world.ftms_trainer->set_cadence(85);
  world.zwift_trainer->set_cadence(85);
  world.adapter->add_known(world.square);
  world.adapter->add_known(world.ftms_trainer);
  world.adapter->add_advertiser(world.zwift_trainer, 2s);
  // The manager is built last, after every peripheral has been added to the adapter it receives.
  world.manager = std::make_shared<SimManager>(std::vector{world.adapter}, clock);
  return world;
}

}  // namespace tandrel::ble::sim
