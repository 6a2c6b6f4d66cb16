/*
 * Sends the trainer's reading to DirCon clients once a tick. The loop waits for the next tick,
 * copies power, cadence and speed while a trainer is connected, and hands them to notifier_pass.
 * notifier_pass advances the shared revolution counters once and builds each client's frames from
 * the cycling app and that client's flags. It queues them without waiting and removes any client
 * whose queue refuses them.
 */
#include "servers/dircon/dircon_notifier.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "runtime/until_cancelled.hpp"
#include "servers/dircon/dircon_frame.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {

namespace {

constexpr std::chrono::seconds kTick{1};

template <std::size_t N>
void append_notification(FrameBytes& out, std::uint16_t characteristic, const std::array<std::uint8_t, N>& value) {
  // The notification body is the characteristic's 16-byte UUID followed by its encoded value. The
  // frame is sent with sequence 0.
  std::array<std::uint8_t, 16 + N> body{};
  const auto uuid = sig_uuid(characteristic);
  std::copy(uuid.begin(), uuid.end(), body.begin());
  std::copy(value.begin(), value.end(), body.begin() + 16);
  append_dircon_frame(out, kCharacteristicNotification, 0, kResponseSuccess, body);
}

}  // namespace

FrameBytes notification_buffer(const std::string& app, const DirconClientFlags& flags, const NotifierReading& r,
                               const RevolutionCounters& counters) {
  // The app's name can override the client's flags. Rouvy always gets all three characteristics.
  // MyWhoosh always gets bike data, and power or CSC only when it has subscribed to them. Any
  // other app gets bike data only when subscribed.
  const bool mywhoosh = app == "MyWhoosh";
  const bool rouvy = app == "Rouvy";
  const bool bike_data = mywhoosh || rouvy || flags.bike_data;
  const bool power = rouvy || (mywhoosh && flags.cps);
  const bool csc = rouvy || (mywhoosh && flags.csc);
  FrameBytes out;
  if (bike_data)
    append_notification(out, kIndoorBikeData, encode_indoor_bike_data(r.power_watts, r.cadence_rpm, r.speed_kmh));
  if (power)
    append_notification(out, kCyclingPowerMeasurement, encode_cycling_power_measurement(r.power_watts, counters));
  if (csc) append_notification(out, kCscMeasurement, encode_csc_measurement(counters));
  return out;
}

runtime::Task<void> notifier_pass(const std::string& app, NotifierReading reading, RevolutionCounters& counters,
                                  const ClientRegistry& clients) {
  // The counters advance once per tick before any client is served, so every client in the same
  // tick sees the same counter values.
  advance_counters(counters, reading.cadence_rpm, reading.speed_kmh);
  std::vector<std::uint64_t> dropped;
  {
    auto held = co_await clients->lock();
    for (auto& entry : *held) {
      FrameBytes buffer;
      {
        auto flags = co_await entry.state->lock.read();
        buffer = notification_buffer(app, entry.state->flags, reading, counters);
      }
      if (buffer.empty()) continue;
      // try_send never waits, so one slow client cannot hold up the others.
      if (!entry.tx.try_send(std::move(buffer))) dropped.push_back(entry.id);
    }
  }
  // Removal runs after the registry lock is released.
  if (!dropped.empty()) co_await remove_clients(clients, std::move(dropped));
}

runtime::Task<void> dircon_notifier(NotifierInputs in) {
  RevolutionCounters counters;
  // next starts at now, so the first pass runs at once.
  auto next = in.clock->now();
  for (;;) {
    if (!co_await runtime::until_cancelled(in.token, in.clock->sleep_until(next))) co_return;
    NotifierReading reading;
    {
      auto state = co_await in.state->lock();
      // Sound behaviour: without a trainer the app sees a rider at rest, not the last reading
      // frozen in place, and the counters stand still.
      if (state->connection.trainer_connected) {
        reading = {state->telemetry.power_watts, state->telemetry.cadence_rpm, state->telemetry.speed_kmh};
      }
    }
    co_await notifier_pass(in.cycling_app, reading, counters, in.clients);
    next += kTick;
    const auto now = in.clock->now();
    // Skips ticks that were missed. If next is 11 s and now is 13.4 s, then 2 whole seconds plus 1
    // moves next to 14 s, and the ticks at 11, 12 and 13 are dropped.
    if (next < now) next += ((now - next) / kTick + 1) * kTick;
  }
}

}  // namespace tandrel::servers
