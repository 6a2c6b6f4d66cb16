/*
 * Each trainer command is wrapped in ble::write_trainer with the one shared policy, kServerWrite.
 * Power and simulation writes turn the outcome into a bool and log the error text on failure. The
 * gear write returns the raw result so that its caller decides what to report.
 */
#include "servers/dircon/dircon_trainer_writes.hpp"

#include <algorithm>

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
constexpr ble::WritePolicy kServerWrite{std::nullopt, nullptr};
constexpr float kMaxGradePercent = 100.0F;

}  // namespace

runtime::Task<bool> write_target_power(ble::Trainer& trainer, std::uint16_t watts, PeerLog* lines) {
  auto set = co_await ble::write_trainer(kServerWrite, trainer.set_target_power(watts));
  if (!set) warn_to(lines, kTarget, "Dircon: set_target_power failed: {}", set.error().text);
  co_return set.has_value();
}

runtime::Task<bool> write_simulation(ble::Trainer& trainer, SimParams p, PeerLog* lines) {
  // Example: a grade of 150 is sent as 100 and -120 as -100, while wind speed, crr and cw pass
  // unchanged.
  const float grade = std::clamp(p.grade, -kMaxGradePercent, kMaxGradePercent);
  auto set = co_await ble::write_trainer(kServerWrite, trainer.set_simulation_params(p.wind_speed, grade, p.crr, p.cw));
  if (!set) warn_to(lines, kTarget, "Dircon: set_simulation_params failed: {}", set.error().text);
  co_return set.has_value();
}

runtime::Task<ble::WriteResult> write_virtual_gear(ble::Trainer& trainer, const DirconGearState& g, PeerLog* lines) {
  // A trainer of the kind checked here gets a gear ratio. Every other kind gets a wheel
  // circumference, and both values are computed from the same gear state.
  if (trainer.kind() == ble::TrainerKind::Zwift) {
    co_return co_await ble::write_trainer(kServerWrite, trainer.set_gear_ratio(gear_ratio_value(g, lines)));
  }
  co_return co_await ble::write_trainer(kServerWrite,
                                        trainer.set_wheel_circumference(wheel_circumference_value(g, lines)));
}

}  // namespace tandrel::servers
