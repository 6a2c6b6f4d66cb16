/*
 * Keeps the virtual chainring and cog for one DirCon server, turns them into the values a trainer
 * takes, and applies the server's shift commands. The state lives in a shared cell.
 * apply_dircon_shift locks that cell, changes the indices or the drivetrain, and tells the
 * windows. It then locks the trainer slot and writes either the gear, or on a resync whatever the
 * cycling app last asked for. Lookups of the gear ratio and the wheel circumference fall back to
 * 50T and 17T when an index is outside its list. The JSON payload for the windows shows 0 instead.
 */
#include "servers/dircon/dircon_gears.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "log/log.hpp"
#include "servers/dircon/dircon_trainer_writes.hpp"
#include "state/events.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::servers {

namespace {

constexpr auto kTarget = "tandrel_app_lib::servers::dircon";
constexpr std::uint8_t kFallbackChainring = 50;
constexpr std::uint8_t kFallbackCog = 17;

// The index moved by `step` within the list; an empty list keeps it at 0.
std::size_t shifted(std::size_t index, std::int32_t step, std::size_t length) {
  if (length == 0) return 0;
  // The sum is done in 64-bit signed arithmetic so that a negative result clamps to 0 instead of
  // wrapping. With length 11: index 3, step -5 gives -2, clamped to 0; index 3, step +20 gives 23,
  // clamped to 10.
  const auto moved = static_cast<std::int64_t>(index) + step;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(length) - 1));
}

std::uint8_t teeth_or_zero(const std::vector<std::uint8_t>& list, std::size_t index) {
  // A zero marks "no such gear" for display; the ratio lookups use the 50/17 fallbacks instead.
  return index < list.size() ? list[index] : 0;
}

void reset_neutral(DirconGearState& g) {
  g.front_gear = 0;
  // Middle cog by integer division: 11 cogs give index 5 and 12 give 6. An empty cassette gives 0,
  // which is out of range, so ratio lookups then fall back to 17T.
  g.neutral_rear = g.cassette.size() / 2;
  g.rear_gear = g.neutral_rear;
}

std::string gear_text(const DirconGearState& g) {
  // For example "50×17". An out-of-range index shows as 0.
  return fmt::format("{}×{}", teeth_or_zero(g.chainrings, g.front_gear), teeth_or_zero(g.cassette, g.rear_gear));
}

// Gear, then the last simulation parameters for an FTMS trainer; each failure logged.
runtime::Task<void> write_gear_and_simulation(const DirconGearState& g, ble::Trainer& trainer, bool zwift_sim) {
  // A null peer log sends any warning from the ratio lookup straight to the log.
  auto written = co_await write_virtual_gear(trainer, g, nullptr);
  const bool zwift = trainer.kind() == ble::TrainerKind::Zwift;
  if (!written) {
    LOG_WARN(kTarget, "Dircon: {} failed: {}", zwift ? "set_gear_ratio" : "set_wheel_circumference",
             written.error().text);
  }
  // Simulation parameters follow the gear, and only once some have been received. A Zwift trainer
  // gets them only when zwift_sim is set, which only the resync path does.
  if (g.sim_params && (!zwift || zwift_sim)) co_await write_simulation(trainer, *g.sim_params, nullptr);
}

}  // namespace

GearCell make_gear_state(std::vector<std::uint8_t> chainrings, std::vector<std::uint8_t> cassette,
                         std::shared_ptr<state::AppHandle> app) {
  DirconGearState g;
  g.chainrings = std::move(chainrings);
  g.cassette = std::move(cassette);
  g.app = std::move(app);
  reset_neutral(g);
  // The cell starts on the first chainring and the neutral cog.
  return std::make_shared<runtime::Cell<DirconGearState>>(std::move(g));
}

double dircon_gear_ratio(const DirconGearState& g, PeerLog* lines) {
  double chainring = kFallbackChainring;
  if (g.front_gear < g.chainrings.size()) {
    chainring = g.chainrings[g.front_gear];
  } else {
    warn_to(lines, kTarget, "Dircon: front_gear index {} out of bounds (len {}), using fallback 50T", g.front_gear,
            g.chainrings.size());
  }
  double cog = kFallbackCog;
  if (g.rear_gear < g.cassette.size()) {
    cog = g.cassette[g.rear_gear];
  } else {
    warn_to(lines, kTarget, "Dircon: rear_gear index {} out of bounds (len {}), using fallback 17T", g.rear_gear,
            g.cassette.size());
  }
  // With chainring 50 and cog 17 the result is about 2.94; with cog 11 it is about 4.55.
  return chainring / cog;
}

double dircon_wheel_circumference(const DirconGearState& g, PeerLog* lines) {
  const double ratio = dircon_gear_ratio(g, lines);
  double chainring = kFallbackChainring;
  if (!g.chainrings.empty()) {
    chainring = g.chainrings.front();
  } else {
    warn_to(lines, kTarget, "Dircon: chainrings empty, using fallback 50T for neutral ratio");
  }
  double cog = kFallbackCog;
  if (g.neutral_rear < g.cassette.size()) {
    cog = g.cassette[g.neutral_rear];
  } else {
    warn_to(lines, kTarget, "Dircon: neutral_rear index {} out of bounds (len {}), using fallback 17T", g.neutral_rear,
            g.cassette.size());
  }
  // The ratio is measured against the first chainring on the neutral cog, so shifting the front
  // ring also changes the circumference. Base 2096 mm, neutral 50/17, current 50/11 gives 2096 ×
  // 17/11 ≈ 3239 mm.
  return g.base_circumference_mm * (ratio / (chainring / cog));
}

std::uint32_t gear_ratio_value(const DirconGearState& g, PeerLog* lines) {
  // Scaled by 10000 for the wire, so a ratio of about 2.9412 becomes about 29412.
  return util::saturating_cast<std::uint32_t>(dircon_gear_ratio(g, lines) * 10000.0);
}

std::uint16_t wheel_circumference_value(const DirconGearState& g, PeerLog* lines) {
  // Sound behaviour: the hardest gears of a wide drivetrain exceed what the wire field carries;
  // they are held at its largest value instead of wrapping to a small wheel.
  return std::min(util::saturating_cast<std::uint16_t>(dircon_wheel_circumference(g, lines)), kMaxWheelCircumferenceMm);
}

nlohmann::ordered_json virtual_gear_payload(const DirconGearState& g) {
  nlohmann::ordered_json payload;
  payload["front"] = g.front_gear;
  payload["rear"] = g.rear_gear;
  payload["chainring"] = teeth_or_zero(g.chainrings, g.front_gear);
  payload["cog"] = teeth_or_zero(g.cassette, g.rear_gear);
  // Both teeth known, else 0: the dashboard shows no ratio rather than a fallback's.
  const auto chainring = teeth_or_zero(g.chainrings, g.front_gear);
  const auto cog = teeth_or_zero(g.cassette, g.rear_gear);
  // Computing the ratio from teeth_or_zero keeps it at 0, and never divides by 0, when either
  // index is out of range.
  payload["ratio"] = chainring != 0 && cog != 0 ? static_cast<double>(chainring) / cog : 0.0;
  return payload;
}

void publish_virtual_gear(const DirconGearState& g, PeerLog* lines) {
  // With no app handle nothing is emitted and nothing is logged.
  if (!g.app) return;
  auto emitted = g.app->emit(state::kVirtualGearUpdateEvent, virtual_gear_payload(g));
  if (!emitted) warn_to(lines, kTarget, "Failed to emit {}: {}", state::kVirtualGearUpdateEvent, emitted.error());
}

runtime::Task<void> apply_dircon_shift(GearCell gears, ble::TrainerSlot trainer, state::DirconCommand command) {
  // The gear lock stays held through the trainer writes, so the gear written is the one this
  // command set and not one changed by a later command.
  auto g = co_await gears->lock();
  // A resync leaves the indices alone and skips both the log line and the publish.
  const bool resync = std::holds_alternative<state::Resync>(command);
  if (auto* rear = std::get_if<state::ShiftRear>(&command)) {
    // Shifting is clamped, so steps past either end stay on the last gear.
    g->rear_gear = shifted(g->rear_gear, rear->step, g->cassette.size());
  } else if (auto* front = std::get_if<state::ShiftFront>(&command)) {
    g->front_gear = shifted(g->front_gear, front->step, g->chainrings.size());
  } else if (auto* drivetrain = std::get_if<state::SetDrivetrain>(&command)) {
    g->chainrings = drivetrain->chainrings;
    g->cassette = drivetrain->cassette;
    // A new drivetrain goes back to neutral because the old indices may not fit the new lists.
    reset_neutral(*g);
  }
  if (!resync) {
    LOG_INFO(kTarget, "Dircon: virtual gear → {} (ratio {:.2f})", gear_text(*g), dircon_gear_ratio(*g, nullptr));
    publish_virtual_gear(*g, nullptr);
  }
  auto slot = co_await trainer->lock();
  const auto connected = slot.get();
  // With no trainer connected the gear change is still published, but nothing is written.
  if (!connected) co_return;
  auto& t = *connected;
  if (!resync) {
    // false: on an ordinary shift a Zwift trainer receives only the gear ratio.
    co_await write_gear_and_simulation(*g, t, false);
    co_return;
  }
  // Sound behaviour: a resync in bridge mode gives the trainer back what the cycling app asked
  // for last, not the idle gearbox's target.
  if (g->last_request == AppRequest::TargetPower) {
    LOG_INFO(kTarget, "Dircon: resync → target power {}W", g->last_target_power);
    co_await write_target_power(t, g->last_target_power, nullptr);
  } else {
    LOG_INFO(kTarget, "Dircon: resync → virtual gear {}", gear_text(*g));
    // When the last request was None or Simulation, the gear and any simulation parameters go out,
    // and a Zwift trainer gets the simulation parameters as well.
    co_await write_gear_and_simulation(*g, t, true);
  }
}

}  // namespace tandrel::servers
