/*
 * Table-driven tests pin down the connection-status and telemetry records: the exact JSON each one
 * serializes to, including key order and null handling, how recording a device phase updates that
 * device's flag and status, and how a telemetry sample is converted into a record. Each table row
 * carries a label that is streamed into the failure message, so a broken case is named.
 */
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "state/connection_status.hpp"
#include "state/telemetry.hpp"

namespace {

using tandrel::ble::Device;
using tandrel::ble::DevicePhase;
using tandrel::ble::TelemetrySample;
using tandrel::state::ConnectionStatus;
using tandrel::state::Telemetry;
using Json = nlohmann::ordered_json;

// Keys come out with both connected flags first, then both names, then both statuses, square
// before trainer in each pair; an unset name is written as null rather than left out, and quotes
// inside a name are escaped.
TEST(ConnectionStatusJson, ListsKeysInOrderWithAbsentNamesAsNull) {
  struct Case {
    const char* what;
    ConnectionStatus status;
    const char* json;
  };
  ConnectionStatus connected_trainer;
  connected_trainer.trainer_connected = true;
  connected_trainer.trainer_name = "KICKR CORE \"2\"";
  connected_trainer.trainer_status = DevicePhase::Connected;
  // The square status is Error while square_connected stays false, which shows the JSON writes
  // each stored field as it is rather than deriving the flag from the status.
  connected_trainer.square_status = DevicePhase::Error;
  const Case cases[] = {
      {"default record", ConnectionStatus{},
       R"({"square_connected":false,"trainer_connected":false,"square_name":null,"trainer_name":null,)"
       R"("square_status":"disconnected","trainer_status":"disconnected"})"},
      {"named trainer", connected_trainer,
       R"({"square_connected":false,"trainer_connected":true,"square_name":null,)"
       R"("trainer_name":"KICKR CORE \"2\"","square_status":"error","trainer_status":"connected"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Json(c.status).dump(), c.json) << c.what;
}

TEST(ConnectionStatusPhase, FlagIsTrueExactlyWhenTheLastPhaseIsConnected) {
  struct Step {
    Device device;
    DevicePhase phase;
    bool square_connected, trainer_connected;
    DevicePhase square_status;
    DevicePhase trainer_status;
  };
  using enum DevicePhase;
  // All steps act on one record in order, so each row's expectations include state left by earlier
  // rows; for example, the Square Error row still expects trainer_connected true from the third
  // row. Reconnecting, Error and Scanning all leave the flag false, and only Connected sets it.
  const Step steps[] = {
      {Device::Trainer, Connected, false, true, Disconnected, Connected},
      {Device::Trainer, Reconnecting, false, false, Disconnected, Reconnecting},
      {Device::Trainer, Connected, false, true, Disconnected, Connected},
      {Device::Square, Error, false, true, Error, Connected},
      {Device::Square, Connected, true, true, Connected, Connected},
      {Device::Square, Scanning, false, true, Scanning, Connected},
  };
  ConnectionStatus status;
  for (const auto& s : steps) {
    status.record_phase({s.device, s.phase});
    const auto what = fmt::format("{} {}", tandrel::ble::to_string(s.device), tandrel::ble::to_string(s.phase));
    EXPECT_EQ(status.square_connected, s.square_connected) << what;
    EXPECT_EQ(status.trainer_connected, s.trainer_connected) << what;
    EXPECT_EQ(status.square_status, s.square_status) << what;
    EXPECT_EQ(status.trainer_status, s.trainer_status) << what;
    // Recording a phase never fills in a name.
    EXPECT_FALSE(status.square_name.has_value());
  }
}

TEST(TelemetryFromSample, CopiesMembersAndTurnsAbsentHeartRateIntoZero) {
  struct Case {
    TelemetrySample sample;
    Telemetry expected;
  };
  // The first row shows an absent heart rate becoming 0; the second uses the extreme values 65535
  // and 255 to show they pass through unchanged. The designated initializers follow each type's
  // own member order, which differs between sample and record.
  const Case cases[] = {
      {{.speed_kmh = 31.5F, .power_watts = 250, .cadence_rpm = 90, .heart_rate = std::nullopt},
       {.power_watts = 250, .cadence_rpm = 90, .speed_kmh = 31.5F, .heart_rate = 0}},
      {{.speed_kmh = 0.0F, .power_watts = 65535, .cadence_rpm = 65535, .heart_rate = 255},
       {.power_watts = 65535, .cadence_rpm = 65535, .speed_kmh = 0.0F, .heart_rate = 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(Telemetry::from_sample(c.sample), c.expected);
}

TEST(TelemetryJson, WritesSpeedInSinglePrecisionShortestFormAndNonFiniteAsNull) {
  struct Case {
    Telemetry telemetry;
    const char* json;
  };
  // 32.1F is written as 32.1, the shortest text that reads back as the same float, rather than the
  // longer digits of its double widening. Zero is written as 0.0, so it stays a floating value.
  // Infinity and NaN have no JSON form and become null.
  const Case cases[] = {
      {Telemetry{}, R"({"power_watts":0,"cadence_rpm":0,"speed_kmh":0.0,"heart_rate":0})"},
      {{.power_watts = 212, .cadence_rpm = 88, .speed_kmh = 32.1F, .heart_rate = 141},
       R"({"power_watts":212,"cadence_rpm":88,"speed_kmh":32.1,"heart_rate":141})"},
      {{.power_watts = 180, .cadence_rpm = 85, .speed_kmh = std::numeric_limits<float>::infinity(), .heart_rate = 0},
       R"({"power_watts":180,"cadence_rpm":85,"speed_kmh":null,"heart_rate":0})"},
      {{.power_watts = 1, .cadence_rpm = 2, .speed_kmh = std::numeric_limits<float>::quiet_NaN(), .heart_rate = 3},
       R"({"power_watts":1,"cadence_rpm":2,"speed_kmh":null,"heart_rate":3})"},
  };
  // The expected JSON doubles as the case label.
  for (const auto& c : cases) EXPECT_EQ(Json(c.telemetry).dump(), c.json) << c.json;
}

}  // namespace
