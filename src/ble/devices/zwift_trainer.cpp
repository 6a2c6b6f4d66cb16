/*
 * Brings up and drives a Zwift-protocol trainer. connect opens the link, finds the three Zwift
 * characteristics, subscribes to ASYNC and SYNC TX, then writes two handshake messages to SYNC RX
 * with a pause between them. Any failure after the link is up disconnects before the error is
 * returned. Each setter writes one encoded command to SYNC RX and records its value only after the
 * write returned without error.
 */
#include "ble/devices/zwift_trainer.hpp"

#include <chrono>

#include "ble/devices/adapter.hpp"
#include "ble/gatt_uuids.hpp"
#include "log/log.hpp"

namespace tandrel::ble {

namespace {

constexpr auto kTarget = "tandrel_app_lib::ble::zwift_trainer";
constexpr std::uint32_t kSubscribeAttempts = 3;
constexpr auto kHandshakePause = std::chrono::milliseconds(250);

// Copies a fixed byte array, such as a handshake constant, into the vector that write takes.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& array) {
  return {array.begin(), array.end()};
}

}  // namespace

runtime::Task<std::expected<ZwiftTrainer, BleError>> ZwiftTrainer::connect(std::shared_ptr<Peripheral> peripheral,
                                                                           float rider_weight_kg,
                                                                           std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Connecting to Zwift trainer...");
  // No link yet, so nothing is torn down and the error passes through unchanged.
  if (auto linked = co_await open_link(*peripheral, *clock, "Zwift"); !linked)
    co_return std::unexpected(linked.error());

  // From here on the link is up: a failure takes it down again.
  const auto fail = [&peripheral](BleError error) { return abandon_connection(peripheral, std::move(error)); };

  // fail awaits abandon_connection, which takes the link down and yields the error to return. It
  // captures peripheral by reference, which lives for the whole coroutine.
  if (auto found = co_await peripheral->discover_services(); !found) {
    co_return std::unexpected(co_await fail(BleError::btle(found.error())));
  }
  const auto characteristics = peripheral->characteristics();
  const auto sync_rx = find_characteristic(characteristics, kZwiftSyncRxUuid);
  if (!sync_rx) co_return std::unexpected(co_await fail(BleError::characteristic_not_found("Zwift SYNCRX")));
  const auto sync_tx = find_characteristic(characteristics, kZwiftSyncTxUuid);
  if (!sync_tx) co_return std::unexpected(co_await fail(BleError::characteristic_not_found("Zwift SYNCTX")));
  const auto async_char = find_characteristic(characteristics, kZwiftAsyncUuid);
  if (!async_char) co_return std::unexpected(co_await fail(BleError::characteristic_not_found("Zwift ASYNC")));

  // Both subscriptions come before the handshake writes. Each gets up to three attempts on the
  // clock, and the first one that fails ends the connect.
  if (auto r = co_await subscribe_with_retry(*peripheral, *async_char, kSubscribeAttempts, *clock); !r) {
    co_return std::unexpected(co_await fail(r.error()));
  }
  if (auto r = co_await subscribe_with_retry(*peripheral, *sync_tx, kSubscribeAttempts, *clock); !r) {
    co_return std::unexpected(co_await fail(r.error()));
  }

  if (auto r = co_await peripheral->write(*sync_rx, bytes_of(kZwiftHandshake1), WriteType::WithoutResponse); !r) {
    co_return std::unexpected(co_await fail(BleError::write_failed(fmt::format("Zwift handshake 1: {}", r.error()))));
  }
  // The 250 ms pause runs on the clock passed to connect.
  co_await clock->sleep(kHandshakePause);
  if (auto r = co_await peripheral->write(*sync_rx, bytes_of(kZwiftHandshake2), WriteType::WithoutResponse); !r) {
    co_return std::unexpected(co_await fail(BleError::write_failed(fmt::format("Zwift handshake 2: {}", r.error()))));
  }

  LOG_INFO(kTarget, "Zwift trainer connected and handshake complete");
  // Only SYNC RX and ASYNC are kept, because SYNC TX was needed only for its subscription.
  co_return ZwiftTrainer(peripheral, *sync_rx, *async_char, rider_weight_kg);
}

runtime::Task<std::expected<void, BleError>> ZwiftTrainer::set_target_power(std::uint16_t watts) {
  auto r = co_await peripheral_->write(sync_rx_, encode_target_power(watts), WriteType::WithoutResponse);
  if (!r) co_return std::unexpected(BleError::write_failed(fmt::format("Zwift set power: {}", r.error())));
  // Recorded only after the write succeeded, so a failed write leaves the previous target in
  // place.
  last_target_power_ = watts;
  LOG_DEBUG(kTarget, "Zwift set target power: {}W", watts);
  co_return std::expected<void, BleError>{};
}

runtime::Task<std::expected<void, BleError>> ZwiftTrainer::set_simulation_params(float wind_speed, float grade,
                                                                                 float crr, float cw) {
  // The message also carries the last gear ratio and the rider weight from connect. The gear ratio
  // stays empty until set_gear_ratio has once succeeded.
  auto r = co_await peripheral_->write(
      sync_rx_, encode_trainer_command(wind_speed, grade, crr, cw, last_gear_ratio_, rider_weight_kg_),
      WriteType::WithoutResponse);
  if (!r) co_return std::unexpected(BleError::write_failed(fmt::format("Zwift set simulation: {}", r.error())));
  last_simulation_ = SimulationParams{wind_speed, grade, crr, cw};
  LOG_DEBUG(kTarget, "Zwift set simulation: wind={:.1f} grade={:.1f}% crr={:.4f} cw={:.2f}", wind_speed, grade, crr,
            cw);
  co_return std::expected<void, BleError>{};
}

runtime::Task<std::expected<void, BleError>> ZwiftTrainer::set_gear_ratio(std::uint32_t ratio) {
  // With simulation parameters cached, a gear change resends them in the same command so the grade
  // is kept. Before any simulation write, a gear-only message carries just the ratio and the
  // weight.
  auto bytes = last_simulation_
                   ? encode_trainer_command(last_simulation_->wind_speed, last_simulation_->grade,
                                            last_simulation_->crr, last_simulation_->cw, ratio, rider_weight_kg_)
                   : encode_gear_ratio(ratio, rider_weight_kg_);
  auto r = co_await peripheral_->write(sync_rx_, std::move(bytes), WriteType::WithoutResponse);
  if (!r) co_return std::unexpected(BleError::write_failed(fmt::format("Zwift set gear ratio: {}", r.error())));
  last_gear_ratio_ = ratio;
  // Logs the real ratio, so a ratio of 34000 is logged as 3.4.
  LOG_DEBUG(kTarget, "Zwift set gear ratio: {}", static_cast<double>(ratio) / 10000.0);
  co_return std::expected<void, BleError>{};
}

}  // namespace tandrel::ble
