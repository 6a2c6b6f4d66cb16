/*
 * Tests connect_trainer_ble and the Trainer it returns for FTMS trainers, using simulated
 * peripherals on a driven clock. Connecting clears a stale link, connects, discovers services,
 * subscribes with retries, requests control and asks for throughput-optimised connection
 * parameters. Optional parts may fail without failing the connection; a failing required step
 * leaves the link down. Commands go to the control point with one retry and are matched to the
 * trainer's answers by op code, and a refusal or failure answer fails the write. Further tests
 * cover the 1 s answer wait and when it stops, the Wahoo wheel-circumference write, and protocol
 * selection.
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
using sim::SimFtmsOptions;
using testing::Driven;
using testing::to_hex;

using log::Level;
constexpr auto kFtms = "tandrel_app_lib::ble::ftms_trainer";
constexpr auto kTrainer = "tandrel_app_lib::ble::trainer";

struct FtmsTrainerTest : ::testing::Test {
  test::LogCapture& logs = test::LogCapture::fresh();
  Driven driven;

  // Runs connect_trainer_ble to completion on the driven clock. Any protocol text other than
  // exactly "zwift" gives an FTMS trainer.
  std::expected<Trainer, BleError> connect(const std::shared_ptr<sim::SimFtmsTrainer>& p,
                                           std::string protocol = "ftms") {
    return driven.run(connect_trainer_ble(p, protocol, 75.0F, driven.clock));
  }
  // Control-point writes as hex, in order.
  static std::vector<std::string> control_point_writes(const sim::SimPeripheral& p) {
    std::vector<std::string> out;
    for (const auto& w : p.writes()) {
      if (w.characteristic == kFtmsControlPointUuid) out.push_back(to_hex(w.value));
    }
    return out;
  }
};

TEST_F(FtmsTrainerTest, ConnectSubscribesAcquiresControlAndAsksForThroughput) {
  auto p = testing::ftms_trainer(driven.clock);
  const auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value()) << trainer.error().to_string();
  EXPECT_EQ(trainer->kind(), TrainerKind::Ftms);
  EXPECT_TRUE(p->connected());
  EXPECT_TRUE(p->has_control());
  // Subscriptions are made in the order bike data, control point, status. The only control-point
  // write, "00", is the request for control and is sent with response.
  EXPECT_EQ(p->subscriptions(), (std::vector{kIndoorBikeDataUuid, kFtmsControlPointUuid, kFtmsStatusUuid}));
  EXPECT_EQ(control_point_writes(*p), std::vector<std::string>{"00"});
  EXPECT_EQ(p->writes().front().type, WriteType::WithResponse);
  EXPECT_EQ(p->calls(PeripheralOp::ConnectionParameters), 1U);
  // No target is recorded until a power command succeeds.
  EXPECT_EQ(trainer->last_target_power(), std::nullopt);
  EXPECT_EQ(logs.messages(Level::Info, kFtms),
            (std::vector<std::string>{"Connecting to FTMS trainer...", "FTMS trainer connected and control acquired"}));
  EXPECT_EQ(logs.messages(Level::Info, kTrainer),
            std::vector<std::string>{"Requested ThroughputOptimized BLE connection parameters"});
}

TEST_F(FtmsTrainerTest, OptionalPartsNeverFailAConnection) {
  struct Case {
    const char* name;
    bool status;
    bool wahoo;
    bool status_fails;
    bool params_fail;
  };
  // Machine status and the Wahoo extension are optional. Their absence, a refused status
  // subscription, or refused connection parameters (logged at Debug) still give a trainer with
  // control. has_wahoo_extension reports whether the extension was offered.
  for (const auto& c : {Case{"no status, no wahoo", false, false, false, false},
                        Case{"status subscription fails", true, true, true, false},
                        Case{"connection parameters refused", true, true, false, true}}) {
    auto p =
        testing::ftms_trainer(driven.clock, SimFtmsOptions{.machine_status = c.status, .wahoo_extension = c.wahoo});
    if (c.status_fails) p->fail_always(PeripheralOp::Subscribe, "not permitted", kFtmsStatusUuid);
    if (c.params_fail) p->fail_next(PeripheralOp::ConnectionParameters, "not supported");
    logs.clear();
    const auto trainer = connect(p);
    if (c.params_fail) {
      EXPECT_EQ(logs.messages(Level::Debug, kTrainer),
                std::vector<std::string>{"Connection parameter request not supported: not supported"});
    }
    ASSERT_TRUE(trainer.has_value()) << c.name;
    EXPECT_EQ(trainer->ftms()->has_wahoo_extension(), c.wahoo) << c.name;
    EXPECT_TRUE(p->has_control()) << c.name;
  }
}

TEST_F(FtmsTrainerTest, ConnectionFailuresNameTheirStepAndLeaveNoLinkBehind) {
  struct Case {
    const char* name;
    PeripheralOp op;
    std::optional<Uuid> on;
    unsigned times;
    const char* error;
  };
  // times is the number of consecutive failures injected, enough to use up that step's retries:
  // three for a subscription, two for request control and its one retry.
  const Case cases[] = {
      {"connect", PeripheralOp::Connect, std::nullopt, 1, "Connection failed: FTMS connect failed: boom"},
      {"query", PeripheralOp::IsConnected, std::nullopt, 2, "BLE error: boom"},  // the stale check swallows the first
      {"discovery", PeripheralOp::DiscoverServices, std::nullopt, 1, "BLE error: boom"},
      {"subscribe bike data", PeripheralOp::Subscribe, kIndoorBikeDataUuid, 3,
       "Notification subscribe failed: Failed after 3 attempts: boom"},
      {"subscribe control point", PeripheralOp::Subscribe, kFtmsControlPointUuid, 3,
       "Notification subscribe failed: Failed after 3 attempts: boom"},
      {"request control twice", PeripheralOp::Write, kFtmsControlPointUuid, 2, "Write failed: Request control: boom"},
  };
  for (const auto& c : cases) {
    auto p = testing::ftms_trainer(driven.clock);
    p->fail_next(c.op, "boom", c.times, c.on);
    const auto trainer = connect(p);
    ASSERT_FALSE(trainer.has_value()) << c.name;
    EXPECT_EQ(trainer.error().to_string(), c.error) << c.name;
    // Whichever step fails, the link is taken down before the error is returned.
    EXPECT_FALSE(p->connected()) << c.name;
  }
}

TEST_F(FtmsTrainerTest, MissingRequiredCharacteristicIsNamed) {
  // A Zwift-protocol trainer has neither FTMS characteristic.
  auto zwift = testing::zwift_trainer(driven.clock);
  // The requested protocol picks the path, not what the peripheral offers, so the missing control
  // point fails the connection before any write.
  const auto r = driven.run(connect_trainer_ble(zwift, "ftms", 75.0F, driven.clock));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Characteristic not found: FTMS Control Point");
  EXPECT_FALSE(zwift->connected());
  EXPECT_TRUE(zwift->writes().empty());
}

TEST_F(FtmsTrainerTest, RequestControlIsRetriedOnceAfterHalfASecond) {
  auto p = testing::ftms_trainer(driven.clock);
  // The first control-point write fails; the retry follows exactly 500 ms later and succeeds,
  // leaving one warning.
  p->fail_next(PeripheralOp::Write, "busy", 1, kFtmsControlPointUuid);
  const auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  const auto writes = p->writes();
  ASSERT_EQ(writes.size(), 2U);
  EXPECT_EQ(writes[1].at - writes[0].at, 500ms);
  EXPECT_EQ(logs.messages(Level::Warn, kFtms),
            std::vector<std::string>{"First RequestControl failed: busy, retrying..."});

  // A trainer that answers the request with a failure result refuses control just the same.
  auto refusing = testing::ftms_trainer(driven.clock);
  // Both the request and its retry are answered OperationFailed, so a failure answer is treated
  // like a failed write.
  refusing->answer_next(FtmsResult::OperationFailed, 2);
  const auto refused = connect(refusing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Write failed: Request control: trainer answered: operation failed");
}

TEST_F(FtmsTrainerTest, StaleConnectionIsClearedBeforeConnecting) {
  auto p = testing::ftms_trainer(driven.clock);
  // Linking first makes the stale check disconnect once, which is why Connect is called twice.
  driven.run(p->connect());
  ASSERT_TRUE(connect(p).has_value());
  EXPECT_EQ(p->calls(PeripheralOp::Disconnect), 1U);
  EXPECT_EQ(p->calls(PeripheralOp::Connect), 2U);
  EXPECT_TRUE(p->connected());
}

TEST_F(FtmsTrainerTest, CommandsReachTheTrainerAndRecordTheTargetPower) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  p->clear_writes();
  logs.clear();

  // 250 W is 0xFA, written little-endian after the 05 byte as "05 FA 00".
  ASSERT_TRUE(driven.run(trainer->set_target_power(250)).has_value());
  // The values are scaled before writing. Wind 0 gives "00 00"; grade -1.63 becomes -163 (0xFF5D,
  // bytes "5D FF"); crr 0.004 becomes 40 (0x28); cw 0.51 becomes 51 (0x33). This matches the tuple
  // the simulator decodes.
  ASSERT_TRUE(driven.run(trainer->set_simulation_params(0.0F, -1.63F, 0.004F, 0.51F)).has_value());
  EXPECT_EQ(logs.messages(Level::Debug, kFtms),
            (std::vector<std::string>{"FTMS set target power: 250W",
                                      "FTMS set simulation: wind=0.0 grade=-1.6% crr=0.0040 cw=0.51"}));
  // Gear ratio makes no write, so the third write is the wheel circumference: 2096 mm goes on the
  // wire as 20960 (0x51E0), hence "48 E0 51".
  ASSERT_TRUE(driven.run(trainer->set_gear_ratio(27500)).has_value());  // nothing for FTMS
  ASSERT_TRUE(driven.run(trainer->set_wheel_circumference(2096)).has_value());

  EXPECT_EQ(control_point_writes(*p), (std::vector<std::string>{"05 FA 00", "11 00 00 5D FF 28 33"}));
  EXPECT_EQ(p->writes().size(), 3U);
  EXPECT_EQ(to_hex(p->writes().back().value), "48 E0 51");
  EXPECT_EQ(p->target_power(), 250);
  EXPECT_EQ(p->simulation(), (sim::SimFtmsSimulation{0, -163, 40, 51}));
  EXPECT_EQ(p->wheel_circumference_wire(), 20960);
  EXPECT_EQ(trainer->last_target_power(), 250);
}

TEST_F(FtmsTrainerTest, WriteRetryRule) {
  struct Case {
    const char* name;
    unsigned failures;
    bool succeeds;
    std::chrono::milliseconds pause;
  };
  // A failed write is retried once after 100 ms. A second failure ends the command with an error
  // and keeps the last successful target.
  for (const auto& c : {Case{"first write fails", 1, true, 100ms}, Case{"both writes fail", 2, false, 100ms},
                        Case{"no failure", 0, true, 0ms}}) {
    auto p = testing::ftms_trainer(driven.clock);
    auto trainer = connect(p);
    ASSERT_TRUE(trainer.has_value());
    // A successful 100 W command gives the failure case a previous target to keep.
    ASSERT_TRUE(driven.run(trainer->set_target_power(100)).has_value());
    p->clear_writes();
    p->fail_next(PeripheralOp::Write, fmt::format("{} gone", c.name), c.failures, kFtmsControlPointUuid);
    logs.clear();

    const auto r = driven.run(trainer->set_target_power(200));
    EXPECT_EQ(r.has_value(), c.succeeds) << c.name;
    const auto writes = p->writes();
    ASSERT_EQ(writes.size(), std::min(c.failures + 1, 2U)) << c.name;
    EXPECT_EQ(writes.back().at - writes.front().at, c.pause) << c.name;
    EXPECT_EQ(logs.messages(Level::Warn, kTrainer).size(), c.failures > 0 ? 1U : 0U) << c.name;
    if (c.failures > 0) {
      EXPECT_EQ(logs.messages(Level::Warn, kTrainer)[0], "set_target_power failed, retrying once...");
    }
    if (c.succeeds) {
      EXPECT_EQ(trainer->last_target_power(), 200) << c.name;
    } else {
      EXPECT_EQ(r.error().to_string(), "Write failed: Set target power: both writes fail gone");
      EXPECT_EQ(trainer->last_target_power(), 100) << "a failed write keeps the previous target";
    }
  }
}

TEST_F(FtmsTrainerTest, FailureResultFromTheTrainerIsAFailedWrite) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  // Failure answers are queued for two writes, so the retry can't succeed either; the simulator
  // never applies the parameters.
  p->answer_next(FtmsResult::InvalidParameter, 2);
  const auto r = driven.run(trainer->set_simulation_params(0.0F, 2.0F, 0.004F, 0.51F));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Write failed: Set simulation: trainer answered: invalid parameter");
  EXPECT_EQ(p->simulation(), std::nullopt);
}

TEST_F(FtmsTrainerTest, LostControlIsRequestedAgainAndTheCommandRetriedOnce) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  // After control is revoked, the command fails, control is requested again with "00", and the
  // command is sent once more: 180 W is 0xB4.
  p->revoke_control();
  p->clear_writes();
  ASSERT_TRUE(driven.run(trainer->set_target_power(180)).has_value());
  EXPECT_EQ(control_point_writes(*p), (std::vector<std::string>{"05 B4 00", "00", "05 B4 00"}));
  EXPECT_EQ(p->target_power(), 180);
  EXPECT_EQ(trainer->last_target_power(), 180);
}

TEST_F(FtmsTrainerTest, TrainerThatSendsNoResponsesIsTakenAtItsWord) {
  // With no answers at all, the command still succeeds and its target is recorded.
  auto p = testing::ftms_trainer(driven.clock, SimFtmsOptions{.responds = false});
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  ASSERT_TRUE(driven.run(trainer->set_target_power(150)).has_value());
  EXPECT_EQ(trainer->last_target_power(), 150);
}

// Sound behaviour: a trainer that stops indicating would cost every write the full second of
// waiting; after two misses in a row its writes no longer wait, said once, for this link only.
TEST_F(FtmsTrainerTest, SoundBehaviourTwoMissedAnswersInARowStopTheWaitingUntilReconnect) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  // Measures the simulated time one power command takes: 1 s is the full wait for an answer that
  // never came, and 0 ms is an answer that arrived at once.
  const auto write_takes = [&](std::uint16_t watts) {
    const auto start = driven.clock->now();
    EXPECT_TRUE(driven.run(trainer->set_target_power(watts)).has_value());
    return driven.clock->now() - start;
  };
  // One miss between answers keeps the waiting.
  p->leave_out_next_answers(1);
  EXPECT_EQ(write_takes(100), 1s);
  EXPECT_EQ(write_takes(110), 0ms);
  p->leave_out_next_answers(1);
  EXPECT_EQ(write_takes(120), 1s);
  EXPECT_EQ(write_takes(130), 0ms);
  EXPECT_TRUE(logs.messages(Level::Warn, kFtms).empty());

  // With every answer left out, the first two misses cost 1 s each. After the second miss in a
  // row, writes stop waiting and the warning is logged once.
  p->leave_out_next_answers(100);
  EXPECT_EQ(write_takes(140), 1s);
  EXPECT_EQ(write_takes(150), 1s);
  EXPECT_EQ(write_takes(160), 0ms);
  EXPECT_EQ(write_takes(170), 0ms);
  EXPECT_EQ(p->target_power(), 170);
  EXPECT_EQ(logs.messages(Level::Warn, kFtms),
            std::vector<std::string>{"Trainer sends no control-point responses; writing without waiting for them"});

  // A new connection waits for answers again.
  ASSERT_TRUE(driven.run(trainer->disconnect()).has_value());
  auto again = connect(p);
  ASSERT_TRUE(again.has_value());
  const auto start = driven.clock->now();
  EXPECT_TRUE(driven.run(again->set_target_power(180)).has_value());
  EXPECT_EQ(driven.clock->now() - start, 1s);
}

TEST_F(FtmsTrainerTest, AnswersOutOfOrderAreMatchedByOpCodeAndRefusalsAreMarkedAsAnswers) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());

  // The late answer to a refused power command arrives first; the next command waits for its own.
  p->answer_next(FtmsResult::InvalidParameter, 1);
  // The power command's InvalidParameter answer is held back past its wait, so that command
  // succeeds. When the late answer comes, the simulation write does not take it as its own, and
  // grade 1.0 is applied as 100.
  p->hold_back_next_answer();
  EXPECT_TRUE(driven.run(trainer->set_target_power(130)).has_value()) << "no answer in time: taken at its word";
  EXPECT_TRUE(driven.run(trainer->set_simulation_params(0.0F, 1.0F, 0.004F, 0.51F)).has_value());
  EXPECT_EQ(p->simulation(), (sim::SimFtmsSimulation{0, 100, 40, 51}));

  // A trainer without simulation support refuses the parameters: an answer from a live link.
  p->refuse_always(kFtmsOpSetSimulation, FtmsResult::NotSupported);
  const auto refused = driven.run(trainer->set_simulation_params(0.0F, 2.0F, 0.004F, 0.51F));
  ASSERT_FALSE(refused.has_value());
  // refused() tells a trainer's answer apart from a lost write. NotSupported for the simulation op
  // code counts as refused; two failed writes (the command and its retry) do not.
  EXPECT_TRUE(refused.error().refused());
  EXPECT_EQ(refused.error().to_string(), "Write failed: Set simulation: trainer answered: op code not supported");
  p->fail_next(PeripheralOp::Write, "gone", 2, kFtmsControlPointUuid);
  const auto lost = driven.run(trainer->set_target_power(120));
  ASSERT_FALSE(lost.has_value());
  EXPECT_FALSE(lost.error().refused());
}

TEST_F(FtmsTrainerTest, WheelCircumferenceOnlyWithTheWahooExtensionAndOnlyWhenItFits) {
  // Without the extension the command writes nothing and still reports success.
  auto plain = testing::ftms_trainer(driven.clock, SimFtmsOptions{.wahoo_extension = false});
  auto trainer = connect(plain);
  ASSERT_TRUE(trainer.has_value());
  plain->clear_writes();
  EXPECT_TRUE(driven.run(trainer->set_wheel_circumference(2096)).has_value());
  EXPECT_TRUE(plain->writes().empty());

  auto wahoo = testing::ftms_trainer(driven.clock);
  auto with_ext = connect(wahoo);
  ASSERT_TRUE(with_ext.has_value());
  wahoo->clear_writes();
  // 7000 mm would be 70000 on the wire, above 65535; 6553 is the largest value whose tenfold fits,
  // so the check fails before any write.
  const auto too_big = driven.run(with_ext->set_wheel_circumference(7000));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().to_string(),
            "Write failed: Wahoo wheel circ: wheel circumference 7000 mm exceeds the largest value of 6553 mm");
  EXPECT_TRUE(wahoo->writes().empty());

  // Unlike control-point commands, this write is not retried.
  wahoo->fail_next(PeripheralOp::Write, "gone", 1, kWahooControlUuid);
  const auto failed = driven.run(with_ext->set_wheel_circumference(2100));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "Write failed: Wahoo wheel circ: gone");
  EXPECT_EQ(wahoo->writes().size(), 1U) << "no retry";
}

TEST_F(FtmsTrainerTest, OnlyTheExactProtocolTextSelectsZwift) {
  // Only the exact lower-case "zwift" selects Zwift; case variants, trailing whitespace, other
  // protocols and the empty string all connect as FTMS.
  for (const char* protocol : {"ftms", "dircon", "", "Zwift", "ZWIFT", "zwift "}) {
    auto p = testing::ftms_trainer(driven.clock);
    const auto trainer = connect(p, protocol);
    ASSERT_TRUE(trainer.has_value()) << protocol;
    EXPECT_EQ(trainer->kind(), TrainerKind::Ftms) << protocol;
  }
  auto z = testing::zwift_trainer(driven.clock);
  const auto zwift = driven.run(connect_trainer_ble(z, "zwift", 75.0F, driven.clock));
  ASSERT_TRUE(zwift.has_value());
  EXPECT_EQ(zwift->kind(), TrainerKind::Zwift);
}

TEST_F(FtmsTrainerTest, DisconnectDropsTheLinkAndReportsLibraryErrors) {
  auto p = testing::ftms_trainer(driven.clock);
  auto trainer = connect(p);
  ASSERT_TRUE(trainer.has_value());
  // A failed disconnect returns the library error. The second call succeeds, and a command sent
  // afterwards fails with "Not connected".
  p->fail_next(PeripheralOp::Disconnect, "in progress");
  const auto failed = driven.run(trainer->disconnect());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "BLE error: in progress");
  ASSERT_TRUE(driven.run(trainer->disconnect()).has_value());
  EXPECT_FALSE(p->connected());
  const auto after = driven.run(trainer->set_target_power(100));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().to_string(), "Write failed: Set target power: Not connected");
}

}  // namespace
}  // namespace tandrel::ble
