#pragma once
// A ready-made simulated setup for running the program without hardware: one adapter that
// knows an Elite Square and an FTMS trainer, with a Zwift-protocol trainer that starts
// advertising two seconds into a scan. Both trainers notify telemetry four times a second.
#include <memory>

#include <asio/any_io_executor.hpp>

#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_elite_square.hpp"
#include "ble/sim/sim_ftms_trainer.hpp"
#include "ble/sim/sim_zwift_trainer.hpp"

namespace tandrel::ble::sim {

struct SimWorld {
  std::shared_ptr<SimManager> manager;
  std::shared_ptr<SimAdapter> adapter;
  std::shared_ptr<SimEliteSquare> square;
  std::shared_ptr<SimFtmsTrainer> ftms_trainer;
  std::shared_ptr<SimZwiftTrainer> zwift_trainer;
};

SimWorld make_sim_world(std::shared_ptr<runtime::Clock> clock, asio::any_io_executor executor);

}  // namespace tandrel::ble::sim
