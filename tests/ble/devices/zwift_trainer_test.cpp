/*
 * Connects a simulated Zwift trainer with the "zwift" kind and a 75.0 kg rider, then checks the
 * two-message handshake, how each connection step reports its failure and leaves no link, and how
 * gear, simulation and power commands are encoded and retried. Some tests replace the fixture's
 * device for a fresh one; connect() always uses whatever device holds when it is called. writes()
 * renders the device's recorded writes as hex for exact comparison.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/devices/trainer.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/support/bytes.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"
#include "support/log_capture.hpp"

namespace tandrel::ble {
namespace {

using namespace std::chrono_literals;
using sim::PeripheralOp;
using sim::SimZwiftOptions;
using testing::Driven;
using testing::to_hex;

struct ZwiftTrainerTest : ::testing::Test {
  test::LogCapture& logs = test::LogCapture::fresh();
  Driven driven;
  std::shared_ptr<sim::SimZwiftTrainer> device = testing::zwift_trainer(driven.clock);

  std::expected<Trainer, BleError> connect() {
    // The 75.0F rider weight reaches the device as 7500 hundredths.
    return driven.run(connect_trainer_ble(device, "zwift", 75.0F, driven.clock));
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& w : device->writes()) out.push_back(to_hex(w.value));
    return out;
  }
};

TEST_F(ZwiftTrainerTest, HandshakeIsRideOnThenTheSecondMessageAQuarterSecondLater) {
  const auto trainer = connect();
  ASSERT_TRUE(trainer.has_value()) << trainer.error().to_string();
  EXPECT_EQ(trainer->kind(), TrainerKind::Zwift);
  EXPECT_TRUE(device->handshake_done());
  // The async characteristic is subscribed before sync TX.
  EXPECT_EQ(device->subscriptions(), (std::vector{kZwiftAsyncUuid, kZwiftSyncTxUuid}));
  const auto w = device->writes();
  ASSERT_EQ(w.size(), 2U);
  EXPECT_EQ(to_hex(w[0].value), "52 69 64 65 4F 6E 01 02");
  EXPECT_EQ(to_hex(w[1].value), "00 00 08 00");
  // Measured on the driven clock, the gap between handshake messages is exactly 250 ms.
  EXPECT_EQ(w[1].at - w[0].at, 250ms);
  for (const auto& write : w) {
    // Both handshake messages go to sync RX without response.
    EXPECT_EQ(write.characteristic, kZwiftSyncRxUuid);
    EXPECT_EQ(write.type, WriteType::WithoutResponse);
  }
  EXPECT_EQ(device->calls(PeripheralOp::ConnectionParameters), 1U);
}

TEST_F(ZwiftTrainerTest, ConnectionFailuresNameTheirStepAndLeaveNoLinkBehind) {
  struct Case {
    const char* name;
    PeripheralOp op;
    unsigned times;
    const char* error;
  };
  // Each case fails one step; subscribe needs three failures because it is tried three times, as
  // its message says, and every failure must leave the device disconnected.
  const Case cases[] = {
      {"connect", PeripheralOp::Connect, 1, "Connection failed: Zwift connect failed: refused"},
      {"discovery", PeripheralOp::DiscoverServices, 1, "BLE error: refused"},
      {"subscribe", PeripheralOp::Subscribe, 3, "Notification subscribe failed: Failed after 3 attempts: refused"},
      {"handshake 1", PeripheralOp::Write, 1, "Write failed: Zwift handshake 1: refused"},
  };
  for (const auto& c : cases) {
    // A fresh device per case keeps earlier faults and links from carrying over.
    device = testing::zwift_trainer(driven.clock);
    device->fail_next(c.op, "refused", c.times);
    const auto trainer = connect();
    ASSERT_FALSE(trainer.has_value()) << c.name;
    EXPECT_EQ(trainer.error().to_string(), c.error) << c.name;
    EXPECT_FALSE(device->connected()) << c.name;
  }
}

TEST_F(ZwiftTrainerTest, SecondHandshakeFailureIsReported) {
  device = testing::zwift_trainer(driven.clock);
  // The connect runs as a started task so the test can step time and inject a fault between the
  // two handshake writes.
  auto trainer_task = connect_trainer_ble(device, "zwift", 75.0F, driven.clock);
  // Fail writes only once the first handshake message has arrived.
  std::expected<Trainer, BleError> result = std::unexpected(BleError::cancelled());
  auto run = [&]() -> runtime::Task<void> { result = co_await std::move(trainer_task); };
  driven.start(run());
  // Steps 1 ms at a time, at most 1000 times, until the first handshake write appears.
  for (int i = 0; i < 1000 && device->writes().empty(); ++i) driven.advance(1ms);
  ASSERT_EQ(device->writes().size(), 1U);
  device->fail_next(PeripheralOp::Write, "link lost");
  // 300 ms passes the 250 ms pause, so the second write is attempted and fails.
  driven.advance(300ms);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Write failed: Zwift handshake 2: link lost");
  EXPECT_FALSE(device->connected());
}

TEST_F(ZwiftTrainerTest, MissingCharacteristicIsNamedBeforeAnythingIsSubscribedOrWritten) {
  device = testing::zwift_trainer(driven.clock, SimZwiftOptions{.sync_tx = false});
  const auto trainer = connect();
  ASSERT_FALSE(trainer.has_value());
  // The missing characteristic is caught before any subscribe or write, and the link is dropped.
  EXPECT_EQ(trainer.error().to_string(), "Characteristic not found: Zwift SYNCTX");
  EXPECT_TRUE(device->subscriptions().empty());
  EXPECT_TRUE(device->writes().empty());
  EXPECT_FALSE(device->connected());

  auto ftms = testing::ftms_trainer(driven.clock);
  // An FTMS device has no sync RX, so asking for the Zwift kind on it fails naming that
  // characteristic.
  const auto on_ftms = driven.run(connect_trainer_ble(ftms, "zwift", 75.0F, driven.clock));
  ASSERT_FALSE(on_ftms.has_value());
  EXPECT_EQ(on_ftms.error().to_string(), "Characteristic not found: Zwift SYNCRX");
}

TEST_F(ZwiftTrainerTest, GearAndSimulationCommandsCarryEachOthersLastValues) {
  auto trainer = connect();
  ASSERT_TRUE(trainer.has_value());
  // Drops the handshake writes so only the commands below are compared.
  device->clear_writes();

  ASSERT_TRUE(driven.run(trainer->set_gear_ratio(27500)).has_value());
  ASSERT_TRUE(driven.run(trainer->set_simulation_params(0.0F, -2.5F, 0.004F, 0.51F)).has_value());
  ASSERT_TRUE(driven.run(trainer->set_gear_ratio(30000)).has_value());
  ASSERT_TRUE(driven.run(trainer->set_target_power(200)).has_value());
  ASSERT_TRUE(driven.run(trainer->set_wheel_circumference(2096)).has_value());  // nothing for Zwift

  // The first gear write stands alone because no simulation is set yet; later writes carry the
  // simulation block and then the latest gear block, so setting 30000 resends the last simulation.
  // Target power is its own short message, and wheel circumference writes nothing.
  EXPECT_EQ(writes(), (std::vector<std::string>{
                          "00 04 2A 0A 08 CC 3A 10 EC D6 01 18 84 07",
                          "00 04 22 09 08 00 10 F3 03 18 28 20 33 2A 0A 08 CC 3A 10 EC D6 01 18 84 07",
                          "00 04 22 09 08 00 10 F3 03 18 28 20 33 2A 0A 08 CC 3A 10 B0 EA 01 18 84 07",
                          "00 04 18 90 03",
                      }));
  EXPECT_EQ(device->gear_ratio(), 30000U);
  // Grade -2.5 % arrives as -250, crr 0.004 as 40 and cw 0.51 as 51; gear 27500 logs as 2.75, so
  // ratios are in ten-thousandths.
  EXPECT_EQ(device->simulation(), (sim::SimZwiftSimulation{0, -250, 40, 51}));
  EXPECT_EQ(device->rider_weight_hundredths(), 7500U);
  EXPECT_EQ(device->target_power(), 200);
  EXPECT_EQ(device->malformed_writes(), 0U);
  EXPECT_EQ(trainer->last_target_power(), 200);
  EXPECT_EQ(logs.messages(log::Level::Debug, "tandrel_app_lib::ble::zwift_trainer"),
            (std::vector<std::string>{"Zwift set gear ratio: 2.75",
                                      "Zwift set simulation: wind=0.0 grade=-2.5% crr=0.0040 cw=0.51",
                                      "Zwift set gear ratio: 3", "Zwift set target power: 200W"}));
}

TEST_F(ZwiftTrainerTest, FailedGearWriteKeepsThePreviousRatioForLaterSimulations) {
  auto trainer = connect();
  ASSERT_TRUE(trainer.has_value());
  ASSERT_TRUE(driven.run(trainer->set_gear_ratio(27500)).has_value());
  // Two failures use up the write and its one retry, so the gear change fails.
  device->fail_next(PeripheralOp::Write, "gone", 2);
  const auto failed = driven.run(trainer->set_gear_ratio(30000));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "Write failed: Zwift set gear ratio: gone");
  device->clear_writes();
  ASSERT_TRUE(driven.run(trainer->set_simulation_params(0.0F, 2.5F, 0.004F, 0.51F)).has_value());
  // The simulation still carries the 27500 gear block, the same bytes it had in the previous test,
  // because the failed 30000 was not kept.
  EXPECT_EQ(writes(),
            std::vector<std::string>{"00 04 22 09 08 00 10 F4 03 18 28 20 33 2A 0A 08 CC 3A 10 EC D6 01 18 84 07"});
}

TEST_F(ZwiftTrainerTest, FailedWritesAreRetriedOnceAfterAPause) {
  struct Case {
    const char* name;
    unsigned failures;
    const char* error;
  };
  // One failure is absorbed by the retry, while two make the call fail; both cases are named
  // "power", so the failure count tells them apart in messages.
  for (const auto& c : {Case{"power", 1, nullptr}, Case{"power", 2, "Write failed: Zwift set power: busy"}}) {
    device = testing::zwift_trainer(driven.clock);
    auto trainer = connect();
    ASSERT_TRUE(trainer.has_value());
    device->clear_writes();
    device->fail_next(PeripheralOp::Write, "busy", c.failures);
    const auto r = driven.run(trainer->set_target_power(150));
    const auto w = device->writes();
    // The failed attempt is recorded too, so either case shows exactly two writes 100 ms apart.
    ASSERT_EQ(w.size(), 2U) << c.failures;
    EXPECT_EQ(w[1].at - w[0].at, 100ms);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().to_string(), c.error);
      // last_target_power is set only when the write succeeds.
      EXPECT_EQ(trainer->last_target_power(), std::nullopt);
    } else {
      EXPECT_TRUE(r.has_value());
      EXPECT_EQ(trainer->last_target_power(), 150);
    }
  }
}

}  // namespace
}  // namespace tandrel::ble
