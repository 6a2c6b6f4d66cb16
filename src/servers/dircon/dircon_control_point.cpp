/*
 * Parses a control-point write and carries out its command. A control request sets the client's
 * flag, and start and stop are only logged. Reset, target power and simulation first record the
 * request in the shared gear state, then write it to the trainer when one is connected. Each path
 * ends in a result code, and commands not handled here get not-supported.
 */
#include "servers/dircon/dircon_control_point.hpp"

#include <algorithm>
#include <variant>

#include "servers/dircon/dircon_request.hpp"
#include "servers/dircon/dircon_trainer_writes.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";

// Sound behaviour: a trainer call that failed answers "operation failed", the result code apps
// already handle, instead of success.
std::uint8_t result_of(bool ok) { return ok ? kCpSuccess : kCpOperationFailed; }

runtime::Task<std::uint8_t> reset(GearCell gears, ble::TrainerSlot trainer, std::shared_ptr<PeerLog> lines) {
  lines->info(kTarget, "Dircon: reset");
  auto g = co_await gears->lock();
  // Sound behaviour: the windows hear of a Reset only when it moved the gear, so a flood of
  // Resets costs them nothing.
  const bool moved = g->front_gear != 0 || g->rear_gear != g->neutral_rear;
  g->front_gear = 0;
  g->rear_gear = g->neutral_rear;
  g->sim_params.reset();
  g->last_request = AppRequest::None;
  if (moved) publish_virtual_gear(*g, lines.get());
  // The gear lock is still held while the trainer is locked and written, so the gear sent is the
  // one just set; the locks are taken gears first, then trainer.
  auto slot = co_await trainer->lock();
  const auto connected = slot.get();
  // With no trainer connected, the state change stands and the app is told success.
  if (!connected) co_return kCpSuccess;
  // Answered, not logged.
  auto sent = co_await write_virtual_gear(*connected, *g, lines.get());
  co_return result_of(sent.has_value());
}

runtime::Task<std::uint8_t> set_target_power(std::int16_t watts, GearCell gears, ble::TrainerSlot trainer,
                                             std::shared_ptr<PeerLog> lines) {
  lines->info(kTarget, "Dircon: set target power {}W", watts);
  // Sound behaviour: held to the range the Supported Power Range value announces.
  const auto target = static_cast<std::uint16_t>(std::clamp(watts, kSupportedPowerMin, kSupportedPowerMax));
  {
    // The clamp above moves an out-of-range request to the nearest end of the announced range
    // before the unsigned cast. The gear lock is released at the end of this block, before the
    // trainer is locked.
    auto g = co_await gears->lock();
    g->last_request = AppRequest::TargetPower;
    g->last_target_power = target;
  }
  auto slot = co_await trainer->lock();
  const auto connected = slot.get();
  if (!connected) co_return kCpSuccess;
  const bool written = co_await write_target_power(*connected, target, lines.get());
  co_return result_of(written);
}

runtime::Task<std::uint8_t> set_simulation(Simulation sim, GearCell gears, ble::TrainerSlot trainer,
                                           std::shared_ptr<PeerLog> lines) {
  // Copies the four simulation fields into the form that the gear state and write_simulation take.
  const SimParams p{sim.wind_speed, sim.grade, sim.crr, sim.cw};
  lines->debug(kTarget, "Dircon: SIM wind={:.2f} grade={:.1f}% crr={:.4f} cw={:.2f}", p.wind_speed, p.grade, p.crr,
               p.cw);
  {
    auto g = co_await gears->lock();
    g->sim_params = p;
    g->last_request = AppRequest::Simulation;
  }
  auto slot = co_await trainer->lock();
  const auto connected = slot.get();
  if (!connected) co_return kCpSuccess;
  const bool written = co_await write_simulation(*connected, p, lines.get());
  co_return result_of(written);
}

}  // namespace

runtime::Task<std::uint8_t> handle_control_point(std::vector<std::uint8_t> value, SharedClientState client,
                                                 GearCell gears, ble::TrainerSlot trainer,
                                                 std::shared_ptr<PeerLog> lines) {
  const auto command = parse_control_point(value);
  if (std::holds_alternative<RequestControl>(command)) {
    {
      // The flag is set under the client state's write lock, which is released before logging.
      auto guard = co_await client->lock.write();
      client->flags.control_requested = true;
    }
    lines->info(kTarget, "Dircon: control requested");
    co_return kCpSuccess;
  }
  if (std::holds_alternative<ResetCommand>(command)) {
    co_return co_await reset(std::move(gears), std::move(trainer), std::move(lines));
  }
  if (auto* power = std::get_if<TargetPower>(&command)) {
    co_return co_await set_target_power(power->watts, std::move(gears), std::move(trainer), std::move(lines));
  }
  if (std::holds_alternative<StartResume>(command)) {
    lines->info(kTarget, "Dircon: start/resume");
    co_return kCpSuccess;
  }
  if (std::holds_alternative<StopPause>(command)) {
    lines->info(kTarget, "Dircon: stop/pause");
    co_return kCpSuccess;
  }
  if (auto* sim = std::get_if<Simulation>(&command)) {
    co_return co_await set_simulation(*sim, std::move(gears), std::move(trainer), std::move(lines));
  }
  if (auto* unknown = std::get_if<UnknownOpcode>(&command)) {
    lines->warn(kTarget, "Dircon: unknown CP opcode 0x{:02x}", unknown->opcode);
  }
  // Reached by an unknown opcode, after its warning, and by any other parse result that no branch
  // above takes.
  co_return kCpNotSupported;
}

}  // namespace tandrel::servers
