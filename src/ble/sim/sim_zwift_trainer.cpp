/*
 * Simulates a Zwift-protocol trainer. Writes to SYNC RX first go through a two-step handshake and
 * then carry commands, which a small protocol-buffer reader decodes into ERG target, simulation
 * and rider settings, all held under state_mutex_. Completing the handshake spawns a ticker
 * coroutine that notifies riding data on ASYNC each period, and it stops once the link drops or a
 * newer link generation begins. The reported power is the ERG target while ERG is on and the
 * rider's power otherwise, and both power and speed are zero at zero cadence.
 */
#include "ble/sim/sim_zwift_trainer.hpp"

#include <algorithm>
#include <cmath>

#include "ble/gatt_uuids.hpp"
#include "ble/protocol/protobuf.hpp"
#include "ble/protocol/zwift_protocol.hpp"
#include "runtime/spawn.hpp"
#include "util/saturating_cast.hpp"

namespace tandrel::ble::sim {

namespace {

// ASYNC and SYNC RX are always present; SYNC TX is added only when options.sync_tx is set.
std::vector<SimCharacteristic> zwift_gatt(const SimZwiftOptions& options) {
  std::vector<SimCharacteristic> gatt = {
      {kZwiftAsyncUuid, kZwiftServiceUuid, true, false},
      {kZwiftSyncRxUuid, kZwiftServiceUuid, false, true},
  };
  if (options.sync_tx) gatt.push_back({kZwiftSyncTxUuid, kZwiftServiceUuid, true, false});
  return gatt;
}

// One field of a message: its number, wire type and either a varint value or a payload.
struct Field {
  // The tag shifted right by three: a tag byte of 0x1A (26) gives field 3 with wire type 2.
  std::uint64_t number = 0;
  std::uint8_t wire_type = 0;
  // Set only for varint fields; it stays 0 for length-delimited ones.
  std::uint64_t value = 0;
  // A view into the parsed buffer, not a copy, so it is valid only while that buffer lives.
  std::span<const std::uint8_t> payload;
};

// Reads every field of `message`; nothing when it is malformed.
std::optional<std::vector<Field>> parse_message(std::span<const std::uint8_t> message) {
  std::vector<Field> fields;
  std::size_t pos = 0;
  // An empty message yields an empty field list, not nullopt; any failure anywhere rejects the
  // whole message.
  while (pos < message.size()) {
    const auto tag = read_varint(message.subspan(pos));
    if (!tag) return std::nullopt;
    pos += tag->length;
    Field f{tag->value >> 3, static_cast<std::uint8_t>(tag->value & 7), 0, {}};
    if (f.wire_type == kWireVarint) {
      const auto v = read_varint(message.subspan(pos));
      if (!v) return std::nullopt;
      pos += v->length;
      f.value = v->value;
    } else if (f.wire_type == kWireLengthDelimited) {
      const auto n = read_varint(message.subspan(pos));
      if (!n) return std::nullopt;
      pos += n->length;
      // The check is written as n > size - pos rather than pos + n > size, so a declared length
      // near 2^64 cannot overflow the sum.
      if (n->value > message.size() - pos) return std::nullopt;
      f.payload = message.subspan(pos, static_cast<std::size_t>(n->value));
      pos += static_cast<std::size_t>(n->value);
    } else {
      return std::nullopt;
    }
    fields.push_back(f);
  }
  return fields;
}

}  // namespace

SimZwiftTrainer::SimZwiftTrainer(PeripheralId id, SimZwiftOptions options, std::shared_ptr<runtime::Clock> clock)
    : SimPeripheral(id, PeripheralProperties{options.local_name, {kZwiftServiceUuid}}, zwift_gatt(options), clock),
      options_(std::move(options)),
      clock_(std::move(clock)) {}

void SimZwiftTrainer::set_cadence(std::uint16_t rpm) {
  const std::lock_guard lock(state_mutex_);
  cadence_ = rpm;
}

// Each delay counts from the previous step, so the sleeps add up: steps {1s, 80} and {2s, 90} set
// 80 rpm at 1 s and 90 rpm at 3 s.
runtime::Task<void> SimZwiftTrainer::play_cadence(std::vector<CadenceStep> script) {
  for (const auto& step : script) {
    co_await clock_->sleep(step.after);
    set_cadence(step.rpm);
  }
}

void SimZwiftTrainer::set_rider_power(std::uint16_t watts) {
  const std::lock_guard lock(state_mutex_);
  rider_power_ = watts;
}

bool SimZwiftTrainer::handshake_done() const {
  const std::lock_guard lock(state_mutex_);
  return handshake_;
}

std::optional<std::uint16_t> SimZwiftTrainer::target_power() const {
  const std::lock_guard lock(state_mutex_);
  return target_power_;
}

std::optional<SimZwiftSimulation> SimZwiftTrainer::simulation() const {
  const std::lock_guard lock(state_mutex_);
  return simulation_;
}

std::optional<std::uint64_t> SimZwiftTrainer::gear_ratio() const {
  const std::lock_guard lock(state_mutex_);
  return gear_ratio_;
}

std::optional<std::uint64_t> SimZwiftTrainer::rider_weight_hundredths() const {
  const std::lock_guard lock(state_mutex_);
  return rider_weight_;
}

unsigned SimZwiftTrainer::malformed_writes() const {
  const std::lock_guard lock(state_mutex_);
  return malformed_;
}

void SimZwiftTrainer::emit_riding_data() {
  std::vector<std::uint8_t> value;
  {
    const std::lock_guard lock(state_mutex_);
    const std::uint16_t power = cadence_ == 0 ? 0 : (erg_ && target_power_ ? *target_power_ : rider_power_);
    // Speed is the cube root of power over 0.3: 150 W gives cbrt(500), about 7.94 m/s, which is
    // sent as 7937 mm/s.
    const float speed_m_per_s = cadence_ == 0 ? 0.0F : std::cbrt(static_cast<float>(power) / 0.3F);
    // The uint16 values are promoted to int before the multiplication, so 65535 × 10 = 655350
    // still fits in int32.
    value = riding_data(power * 10, cadence_ * 10, util::saturating_cast<std::int32_t>(speed_m_per_s * 1000.0F));
  }
  notify(kZwiftAsyncUuid, std::move(value));
}

std::vector<std::uint8_t> SimZwiftTrainer::riding_data(std::int32_t power_tenths, std::int32_t cadence_tenths,
                                                       std::int32_t speed_mm_per_s) {
  std::vector<std::uint8_t> out = {0x00, kZwiftRidingDataType};
  append_varint_field(out, 1, zigzag_encode(power_tenths));
  append_varint_field(out, 2, zigzag_encode(cadence_tenths));
  append_varint_field(out, 3, zigzag_encode(speed_mm_per_s));
  return out;
}

std::optional<std::string> SimZwiftTrainer::on_write(const Uuid& characteristic, std::span<const std::uint8_t> value,
                                                     WriteType) {
  // Only SYNC RX writes have any effect, and every path returns nullopt, so no write is ever
  // refused.
  if (characteristic != kZwiftSyncRxUuid) return std::nullopt;
  // Both checks compare the whole value byte for byte, so a handshake message with any extra byte
  // counts as neither.
  const bool is_ride_on = std::equal(value.begin(), value.end(), kZwiftHandshake1.begin(), kZwiftHandshake1.end());
  const bool is_second = std::equal(value.begin(), value.end(), kZwiftHandshake2.begin(), kZwiftHandshake2.end());
  bool start_ticker = false;
  if (is_ride_on) {
    {
      const std::lock_guard lock(state_mutex_);
      ride_on_ = true;
    }
    // The trainer greets back on SYNC TX.
    notify(kZwiftSyncTxUuid, {'R', 'i', 'd', 'e', 'O', 'n'});
    return std::nullopt;
  }
  {
    const std::lock_guard lock(state_mutex_);
    if (is_second) {
      // The ticker starts only on the first completed handshake of a link. A repeated second
      // message starts no further ticker, and a second message that arrives before "RideOn" is
      // dropped without being counted as malformed.
      start_ticker = ride_on_ && !handshake_;
      if (ride_on_) handshake_ = true;
    } else if (!handshake_) {
      // Commands before the handshake are ignored, as the trainer does not listen yet.
      return std::nullopt;
    } else if (value.size() < 2 || value[0] != kZwiftCommandPrefix[0] || value[1] != kZwiftCommandPrefix[1] ||
               !apply_command(value.subspan(2))) {
      ++malformed_;
    }
  }
  // The ticker needs both a period and an executor, so a trainer built without them only notifies
  // through emit_riding_data.
  if (start_ticker && options_.telemetry_period && options_.executor) {
    const auto self = std::static_pointer_cast<SimZwiftTrainer>(shared_from_this());
    // The generation is captured now, so this ticker stops once a later link replaces the current
    // one.
    runtime::spawn(*options_.executor, tick(self, link_generation(), *options_.telemetry_period, clock_));
  }
  return std::nullopt;
}

// Runs with state_mutex_ held by on_write. Fields are applied in order, so if a later nested
// message is malformed the command is counted as malformed, yet the fields applied before it stay
// applied.
bool SimZwiftTrainer::apply_command(std::span<const std::uint8_t> message) {
  const auto fields = parse_message(message);
  if (!fields) return false;
  for (const auto& f : *fields) {
    if (f.number == 3 && f.wire_type == kWireVarint) {
      // The zig-zag value is truncated to 16 bits, and setting a target switches ERG on.
      target_power_ = static_cast<std::uint16_t>(zigzag_decode(f.value));
      erg_ = true;
    } else if (f.number == 4 && f.wire_type == kWireLengthDelimited) {
      const auto sim = parse_message(f.payload);
      if (!sim) return false;
      SimZwiftSimulation s;
      for (const auto& g : *sim) {
        if (g.number == 1) s.wind = zigzag_decode(g.value);
        if (g.number == 2) s.grade = zigzag_decode(g.value);
        if (g.number == 3) s.crr = g.value;
        if (g.number == 4) s.cw = g.value;
      }
      simulation_ = s;
      erg_ = false;
    } else if (f.number == 5 && f.wire_type == kWireLengthDelimited) {
      const auto rider = parse_message(f.payload);
      if (!rider) return false;
      for (const auto& g : *rider) {
        if (g.number == 1) rider_weight_ = g.value;
        if (g.number == 2) gear_ratio_ = g.value;
      }
    }
  }
  return true;
}

// Only the handshake is reset, so a new connection must repeat it, while targets and settings
// outlive the link.
void SimZwiftTrainer::on_disconnected() {
  const std::lock_guard lock(state_mutex_);
  ride_on_ = false;
  handshake_ = false;
}

// The ticker sleeps before its first notify, so the first riding data arrives one period after the
// handshake.
runtime::Task<void> SimZwiftTrainer::tick(std::weak_ptr<SimZwiftTrainer> self, std::uint64_t generation,
                                          runtime::Clock::duration period, std::shared_ptr<runtime::Clock> clock) {
  for (;;) {
    co_await clock->sleep(period);
    // A strong reference is taken only for the duration of one pass, so the sleeping ticker never
    // keeps the trainer alive.
    const auto trainer = self.lock();
    if (!trainer || !trainer->connected() || trainer->link_generation() != generation) co_return;
    trainer->emit_riding_data();
  }
}

}  // namespace tandrel::ble::sim
