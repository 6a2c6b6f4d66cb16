/*
 * Connects an FTMS trainer and sends it control-point commands, each followed by a bounded wait
 * for the trainer's response indication. connect opens the link, finds the control point and
 * Indoor Bike Data characteristics, subscribes them, opens a private notification stream, builds
 * the trainer and requests control through command, retrying once after a pause. command drains
 * that stream, writes with response and waits for an indication matching the opcode.
 * command_with_control adds one re-request of control, and the public setters turn its failures
 * into BleError. missed_responses_ and awaits_responses_ are shared by every command sent through
 * one trainer object.
 */
#include "ble/devices/ftms_trainer.hpp"

#include <chrono>

#include "ble/devices/adapter.hpp"
#include "ble/devices/stream_wait.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/protocol/ftms_commands.hpp"
#include "log/log.hpp"

namespace tandrel::ble {

namespace {

// A failure the trainer answered with a refusal becomes write_refused; one whose write did not get
// through becomes write_failed. The label prefixes the text, giving for example "Set target power:
// trainer answered: ...".
BleError command_error(std::string_view what, const FtmsTrainer::CommandFailure& failure) {
  auto text = fmt::format("{}: {}", what, failure.text);
  return failure.refused ? BleError::write_refused(std::move(text)) : BleError::write_failed(std::move(text));
}

constexpr auto kTarget = "tandrel_app_lib::ble::ftms_trainer";
constexpr std::uint32_t kSubscribeAttempts = 3;
constexpr auto kRequestControlRetryPause = std::chrono::milliseconds(500);
// How long a control-point write waits for the trainer's response indication. A trainer that
// sends none is taken at its word that the write arrived.
constexpr auto kResponseTimeout = std::chrono::seconds(1);
// Counted in command: the second timed-out wait in a row turns waiting off for this object.
constexpr unsigned kMissedResponsesBeforeNoWait = 2;

// Copies any range with begin and end, such as an encoder's fixed array, into the vector that
// command and write take.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& array) {
  return {array.begin(), array.end()};
}

}  // namespace

FtmsTrainer::FtmsTrainer(std::shared_ptr<Peripheral> peripheral, std::shared_ptr<runtime::Clock> clock,
                         Characteristic control_point, Characteristic indoor_bike_data,
                         std::optional<Characteristic> wahoo, std::optional<NotificationStream> responses)
    : peripheral_(std::move(peripheral)),
      clock_(std::move(clock)),
      control_point_(control_point),
      indoor_bike_data_(indoor_bike_data),
      wahoo_(wahoo),
      responses_(responses ? std::make_shared<NotificationStream>(std::move(*responses)) : nullptr) {}

runtime::Task<std::expected<FtmsTrainer, BleError>> FtmsTrainer::connect(std::shared_ptr<Peripheral> peripheral,
                                                                         std::shared_ptr<runtime::Clock> clock) {
  LOG_INFO(kTarget, "Connecting to FTMS trainer...");
  // A failed open_link is returned as it is; only the failures after it go through fail.
  if (auto linked = co_await open_link(*peripheral, *clock, "FTMS"); !linked) co_return std::unexpected(linked.error());

  // From here on the link is up: a failure takes it down again, so that no half-set-up
  // connection lingers on the trainer.
  const auto fail = [&peripheral](BleError error) { return abandon_connection(peripheral, std::move(error)); };

  // Discovery has to come first, because characteristics() is the list that every lookup below
  // searches.
  if (auto found = co_await peripheral->discover_services(); !found)
    co_return std::unexpected(co_await fail(BleError::btle(found.error())));
  const auto characteristics = peripheral->characteristics();
  const auto control_point = find_characteristic(characteristics, kFtmsControlPointUuid);
  if (!control_point)
    co_return std::unexpected(co_await fail(BleError::characteristic_not_found("FTMS Control Point")));
  const auto indoor_bike_data = find_characteristic(characteristics, kIndoorBikeDataUuid);
  if (!indoor_bike_data)
    co_return std::unexpected(co_await fail(BleError::characteristic_not_found("Indoor Bike Data")));
  // Optional: without it, set_wheel_circumference succeeds without writing.
  const auto wahoo = find_characteristic(characteristics, kWahooControlUuid);

  // Indoor Bike Data is subscribed before the control point. Each gets up to kSubscribeAttempts
  // (3) tries, and a failure of either takes the link down.
  if (auto r = co_await subscribe_with_retry(*peripheral, *indoor_bike_data, kSubscribeAttempts, *clock); !r) {
    co_return std::unexpected(co_await fail(r.error()));
  }
  if (auto r = co_await subscribe_with_retry(*peripheral, *control_point, kSubscribeAttempts, *clock); !r) {
    co_return std::unexpected(co_await fail(r.error()));
  }
  // Best effort: the status subscription's result is discarded, and a trainer without the
  // characteristic connects all the same.
  if (const auto status = find_characteristic(characteristics, kFtmsStatusUuid)) {
    (void)co_await peripheral->subscribe(*status);
  }

  // Opened after the subscriptions. If no stream can be had, responses_ stays null and every
  // command returns as soon as its write succeeds.
  std::optional<NotificationStream> responses;
  if (auto stream = co_await peripheral->notifications()) {
    responses.emplace(std::move(*stream));
  } else {
    LOG_DEBUG(kTarget, "No notification stream for control-point responses: {}", stream.error());
  }

  // The trainer must exist before control is requested, since the request runs through command and
  // its response wait. A second failure, after 500 ms, is reported as write_failed even when the
  // trainer refused, and the link is dropped.
  FtmsTrainer trainer(peripheral, clock, *control_point, *indoor_bike_data, wahoo, std::move(responses));
  auto control = co_await trainer.command(bytes_of(encode_request_control()));
  if (!control) {
    LOG_WARN(kTarget, "First RequestControl failed: {}, retrying...", control.error().text);
    co_await clock->sleep(kRequestControlRetryPause);
    control = co_await trainer.command(bytes_of(encode_request_control()));
    if (!control) {
      co_return std::unexpected(
          co_await fail(BleError::write_failed(fmt::format("Request control: {}", control.error().text))));
    }
  }
  LOG_INFO(kTarget, "FTMS trainer connected and control acquired");
  co_return trainer;
}

runtime::Task<std::expected<void, FtmsTrainer::CommandFailure>> FtmsTrainer::command(std::vector<std::uint8_t> bytes) {
  // bytes must not be empty. The first byte is the opcode, which parse_control_point_response
  // matches against the response.
  const std::uint8_t op = bytes.front();
  if (responses_) {
    // Drop what piled up since the last command (Indoor Bike Data mostly), so the answer we wait
    // for is the answer to this write.
    while (responses_->try_recv()) {
    }
  }
  auto written = co_await peripheral_->write(control_point_, std::move(bytes), WriteType::WithResponse);
  if (!written) co_return std::unexpected(CommandFailure{written.error()});
  // With no stream, or with waiting switched off, a write that went through counts as success.
  if (!responses_ || !awaits_responses_) co_return std::expected<void, CommandFailure>{};

  // One deadline for the whole loop, so skipped notifications do not stretch the wait: 0.3 s spent
  // on other values leaves 0.7 s.
  const auto deadline = clock_->now() + kResponseTimeout;
  for (;;) {
    const auto now = clock_->now();
    if (now >= deadline) break;
    auto waited = co_await receive_within(*responses_, *clock_, deadline - now);
    if (waited.status != Waited<ValueNotification>::Status::Item) break;
    // Values from other characteristics, and control-point values that
    // parse_control_point_response rejects for op, are skipped while the deadline allows.
    if (waited.item->uuid != control_point_.uuid) continue;
    const auto result = parse_control_point_response(waited.item->value, op);
    if (!result) continue;
    // Any matching response resets the count of misses, a refusal included.
    missed_responses_ = 0;
    if (*result == FtmsResult::Success) co_return std::expected<void, CommandFailure>{};
    // refused is always set here; control_not_permitted is set only for ControlNotPermitted, the
    // one case command_with_control retries.
    co_return std::unexpected(CommandFailure{fmt::format("trainer answered: {}", describe_ftms_result(*result)),
                                             *result == FtmsResult::ControlNotPermitted, true});
  }
  // A trainer that does not indicate would otherwise cost every write the full wait, with the
  // caller holding the application state: after two misses in a row stop waiting for this link.
  if (++missed_responses_ >= kMissedResponsesBeforeNoWait) {
    awaits_responses_ = false;
    LOG_WARN(kTarget, "Trainer sends no control-point responses; writing without waiting for them");
  }
  // Reached both on timeout and on a closed stream; the write itself went through, so the command
  // still succeeds.
  co_return std::expected<void, CommandFailure>{};
}

runtime::Task<std::expected<void, FtmsTrainer::CommandFailure>> FtmsTrainer::command_with_control(
    std::vector<std::uint8_t> bytes) {
  auto result = co_await command(bytes);
  // Success, or any failure other than control not permitted, is returned unchanged.
  if (result || !result.error().control_not_permitted) co_return result;
  LOG_WARN(kTarget, "Trainer reports control not permitted, requesting control again...");
  // If asking for control again fails, the caller gets the original failure, not the request's.
  if (auto control = co_await command(bytes_of(encode_request_control())); !control) co_return result;
  // bytes was copied into the first command, so it is still whole for this second attempt.
  co_return co_await command(std::move(bytes));
}

runtime::Task<std::expected<void, BleError>> FtmsTrainer::set_target_power(std::uint16_t watts) {
  auto result = co_await command_with_control(bytes_of(encode_set_target_power(watts)));
  if (!result) co_return std::unexpected(command_error("Set target power", result.error()));
  // Recorded only after command succeeded, which may mean only that the write went through when no
  // response is awaited.
  last_target_power_ = watts;
  LOG_DEBUG(kTarget, "FTMS set target power: {}W", watts);
  co_return std::expected<void, BleError>{};
}

runtime::Task<std::expected<void, BleError>> FtmsTrainer::set_simulation_params(float wind_speed, float grade,
                                                                                float crr, float cw) {
  auto result = co_await command_with_control(bytes_of(encode_simulation_params(wind_speed, grade, crr, cw)));
  if (!result) co_return std::unexpected(command_error("Set simulation", result.error()));
  LOG_DEBUG(kTarget, "FTMS set simulation: wind={:.1f} grade={:.1f}% crr={:.4f} cw={:.2f}", wind_speed, grade, crr, cw);
  co_return std::expected<void, BleError>{};
}

runtime::Task<std::expected<void, BleError>> FtmsTrainer::set_wheel_circumference(std::uint16_t mm) {
  // No Wahoo characteristic: success without writing.
  if (!wahoo_) co_return std::expected<void, BleError>{};
  const auto encoded = encode_wheel_circumference(mm);
  // The encoder may reject mm; that is reported as write_failed and nothing is written.
  if (!encoded) co_return std::unexpected(BleError::write_failed(fmt::format("Wahoo wheel circ: {}", encoded.error())));
  // Written straight to the Wahoo characteristic, not through command: no drain, no response wait
  // and no control retry.
  auto written = co_await peripheral_->write(*wahoo_, bytes_of(*encoded), WriteType::WithResponse);
  if (!written) co_return std::unexpected(BleError::write_failed(fmt::format("Wahoo wheel circ: {}", written.error())));
  // The wire value is tenths of a millimetre: 2105 mm logs 21050.
  LOG_DEBUG(kTarget, "Wahoo wheel circumference set to {}mm (wire={}×0.1mm)", mm, mm * 10);
  co_return std::expected<void, BleError>{};
}

}  // namespace tandrel::ble
