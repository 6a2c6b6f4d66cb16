#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ble/gatt_uuids.hpp"
#include "ble/protocol/zwift_protocol.hpp"
#include "ble/support/world.hpp"
#include "bridge/support/bridge_harness.hpp"
#include "state/mywhoosh_sender.hpp"

namespace tandrel::bridge {
namespace {

using namespace std::chrono_literals;
using log::Level;
using test::BridgeHarness;
using test::KeyEvent;
using Json = nlohmann::ordered_json;

constexpr auto kBridge = "tandrel_app_lib::bridge";
constexpr auto kServers = "tandrel_app_lib::servers";

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

// Control-point writes that reached the trainer, as hex, from the connection on.
std::vector<std::string> control_writes(const ble::sim::SimPeripheral& p) {
  std::vector<std::string> out;
  for (const auto& w : p.writes()) {
    if (w.characteristic == ble::kFtmsControlPointUuid && w.delivered) out.push_back(hex(w.value));
  }
  return out;
}

config::AppConfig config_with(void (*edit)(config::AppConfig&)) {
  config::AppConfig config;
  edit(config);
  return config;
}

TEST(BridgeLoop, GearUpWritesTheGradeOfTheNewGearToAnFtmsTrainer) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  sim->clear_writes();
  h.start();
  h.log.take();

  h.action("gear_up");

  // Gear 2 of 24: one percent per gear below the middle, -10.5 %; crr 0.004, cw 0.51.
  EXPECT_EQ(control_writes(*sim), std::vector<std::string>{"110000E6FB2833"});
  EXPECT_EQ(sim->simulation(), (ble::sim::SimFtmsSimulation{0, -1050, 40, 51}));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "gearbox-update");
  EXPECT_EQ(events[0].payload["current_gear"], 1);
  EXPECT_EQ(h.lines(Level::Info, kBridge), std::vector<std::string>{"Trainer ← SIM grade=-10.5% (gear 1)"});
}

TEST(BridgeLoop, GearUpSendsTheGearRatioToAZwiftProtocolTrainer) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.trainer_protocol = "zwift"; }));
  auto sim = ble::testing::zwift_trainer(h.driven.clock);
  h.connect(sim, "zwift");
  sim->clear_writes();
  h.start();
  h.log.take();

  h.action("gear_up");

  EXPECT_EQ(sim->gear_ratio(), 8700U);  // the second default ratio, 0.87
  ASSERT_EQ(sim->writes().size(), 1U);
  EXPECT_EQ(sim->writes()[0].value, ble::encode_gear_ratio(8700, 75.0F));
  EXPECT_EQ(h.lines(Level::Info, kBridge), std::vector<std::string>{"Trainer ← SIM gear_ratio=0.87 (gear 1)"});
}

TEST(BridgeLoop, SimChoiceFollowsTheConfiguredProtocolNotTheTrainer) {
  // A Zwift-protocol trainer configured as FTMS gets the simulation parameters.
  BridgeHarness h;
  auto sim = ble::testing::zwift_trainer(h.driven.clock);
  h.connect(sim, "zwift");
  h.start();
  h.action("gear_up");
  EXPECT_EQ(sim->gear_ratio(), std::nullopt);
  ASSERT_TRUE(sim->simulation().has_value());
  EXPECT_EQ(sim->simulation()->grade, -1050);
}

TEST(BridgeLoop, ErgSendsTheTargetWithOvershootThenSettles) {
  BridgeHarness h(config_with([](config::AppConfig& c) {
    c.gear_mode = "erg";
    c.fine_step = 50;
    c.fine_step_max = 50;
  }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  sim->clear_writes();
  h.start();
  h.log.take();

  h.action("_resync");  // first target: 100 W, the floor
  h.action("fine_up");  // 150 W: 150 + 0.3 × 50
  EXPECT_EQ(control_writes(*sim), (std::vector<std::string>{"056400", "05A500"}));
  h.driven.advance(490ms);
  EXPECT_EQ(control_writes(*sim).size(), 2U);
  h.driven.advance(60ms);
  EXPECT_EQ(control_writes(*sim), (std::vector<std::string>{"056400", "05A500", "059600"}));
  EXPECT_EQ(sim->target_power(), 150);
  EXPECT_EQ(
      h.lines(Level::Info, kBridge),
      (std::vector<std::string>{"Trainer ← ERG 100W (initial)", "Resync: sent gearbox state to trainer (mode=erg)",
                                "Trainer ← ERG 165W (overshoot from 100W, settle 150W in 500ms)",
                                "Trainer ← ERG 150W (overshoot settled)"}));
}

TEST(BridgeLoop, LongPressRampsAndReleaseSettlesOnTheNearestGear) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 100; }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  h.action("gear_up");
  const auto after_shift = h.with_state([](state::AppState& s) { return s.gearbox.current_watts(); });
  h.app->take();
  sim->clear_writes();

  h.driven.advance(450ms);
  EXPECT_TRUE(h.app->take().empty()) << "no ramp before half a second";
  h.driven.advance(150ms);
  auto events = h.app->take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().payload["is_ramping"], true);
  EXPECT_EQ(events.back().payload["current_watts"], after_shift + 5 * (events.size() - 1));
  EXPECT_EQ(control_writes(*sim).size(), events.size() - 1) << "every tick that moves the power writes";

  h.action("release");
  events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload["is_ramping"], false);
  const auto [gear, watts, nearest] = h.with_state([](state::AppState& s) {
    std::size_t best = 0;
    const auto table = s.gearbox.gear_watts();
    for (std::size_t i = 1; i < table.size(); ++i) {
      if (std::abs(table[i] - s.gearbox.current_watts()) < std::abs(table[best] - s.gearbox.current_watts())) best = i;
    }
    return std::tuple{s.gearbox.current_gear(), s.gearbox.current_watts(), best};
  });
  EXPECT_EQ(gear, nearest);
  EXPECT_GT(watts, after_shift);
  const auto writes_at_release = control_writes(*sim).size();
  h.driven.advance(200ms);
  EXPECT_TRUE(h.app->take().empty()) << "the ramp has stopped";
  EXPECT_EQ(control_writes(*sim).size(), writes_at_release);
}

TEST(BridgeLoop, ThreeFailedWritesDisconnectAndEmptyTheTrainerSlot) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  sim->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
  h.action("gear_up");
  h.driven.advance(200ms);
  h.action("gear_up");
  h.driven.advance(200ms);
  EXPECT_NE(h.trainer(), nullptr);
  EXPECT_EQ(h.bridge->write_failures, 2U);
  h.log.take();
  h.action("gear_up");
  h.driven.advance(200ms);

  EXPECT_EQ(h.trainer(), nullptr);
  EXPECT_FALSE(sim->connected());
  EXPECT_EQ(h.bridge->write_failures, 0U);
  const auto warnings = h.lines(Level::Warn, kBridge);
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_TRUE(warnings[0].starts_with("Failed to set simulation params: ")) << warnings[0];
  EXPECT_EQ(warnings[1], "3 consecutive BLE write failures — disconnecting trainer for reconnect");
}

TEST(BridgeLoop, ASuccessfulWriteResetsTheFailureCount) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  h.start();
  for (const bool fails : {true, true, false, true, true}) {
    if (fails) sim->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
    h.action("gear_up");
    h.driven.advance(200ms);
    sim->clear_faults();
  }
  EXPECT_EQ(h.bridge->write_failures, 2U);
  EXPECT_NE(h.trainer(), nullptr);
}

TEST(BridgeLoop, AFreshTrainerStoredMeanwhileIsNotRemoved) {
  BridgeHarness h;
  auto failing = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(failing, "ftms");
  h.start();
  failing->fail_always(ble::sim::PeripheralOp::Write, "GATT error");
  h.action("gear_up");
  h.driven.advance(200ms);
  h.action("gear_up");
  h.driven.advance(200ms);

  // The third write fails while the link loop waits for the slot with a new trainer in hand: it
  // gets the slot when the bridge lets go of it after the write, before the bridge's removal.
  auto fresh = std::make_shared<ble::Trainer>(*h.trainer());
  h.driven.start([](runtime::Sender<std::string> tx) -> runtime::Task<void> {
    co_await tx.send("gear_up");
  }(h.channels.action_tx));
  h.driven.settle();
  h.driven.start([](ble::TrainerSlot slot, std::shared_ptr<ble::Trainer> t) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::move(t);
  }(h.trainer_slot, fresh));
  h.driven.advance(200ms);

  EXPECT_EQ(h.trainer(), fresh);
  EXPECT_EQ(h.bridge->write_failures, 0U);
  EXPECT_EQ(h.lines(Level::Warn, kBridge).back(),
            "3 consecutive BLE write failures — disconnecting trainer for reconnect");
}

// Forwards everything to a simulated trainer, except that writes can be made to hang.
class HangingPeripheral final : public ble::Peripheral {
 public:
  HangingPeripheral(std::shared_ptr<ble::Peripheral> inner, std::shared_ptr<runtime::Clock> clock)
      : inner_(std::move(inner)), clock_(std::move(clock)) {}
  bool hang = false;

  ble::PeripheralId id() const override { return inner_->id(); }
  runtime::Task<ble::CentralResult<std::optional<ble::PeripheralProperties>>> properties() override {
    return inner_->properties();
  }
  runtime::Task<ble::CentralResult<bool>> is_connected() override { return inner_->is_connected(); }
  runtime::Task<ble::CentralResult<>> connect() override { return inner_->connect(); }
  runtime::Task<ble::CentralResult<>> disconnect() override { return inner_->disconnect(); }
  runtime::Task<ble::CentralResult<>> discover_services() override { return inner_->discover_services(); }
  std::vector<ble::Characteristic> characteristics() const override { return inner_->characteristics(); }
  runtime::Task<ble::CentralResult<>> subscribe(ble::Characteristic c) override { return inner_->subscribe(c); }
  runtime::Task<ble::CentralResult<ble::NotificationStream>> notifications() override {
    return inner_->notifications();
  }
  runtime::Task<ble::CentralResult<>> write(ble::Characteristic c, std::vector<std::uint8_t> value,
                                            ble::WriteType type) override {
    if (hang) co_await clock_->sleep(std::chrono::hours(24));
    co_return co_await inner_->write(c, std::move(value), type);
  }
  runtime::Task<ble::CentralResult<>> request_throughput_connection_parameters() override {
    return inner_->request_throughput_connection_parameters();
  }

 private:
  std::shared_ptr<ble::Peripheral> inner_;
  std::shared_ptr<runtime::Clock> clock_;
};

TEST(BridgeLoop, AHungTrainerWriteCountsAsFailedAndFreesTheState) {
  BridgeHarness h;
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  auto hanging = std::make_shared<HangingPeripheral>(sim, h.driven.clock);
  h.connect(hanging, "ftms");
  h.start();
  h.log.take();
  hanging->hang = true;
  h.action("gear_up");
  h.action("release");  // waits behind the write, so no long press follows
  h.driven.advance(4900ms);
  EXPECT_EQ(h.bridge->write_failures, 0U);
  h.driven.advance(200ms);
  EXPECT_EQ(h.bridge->write_failures, 1U);
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            std::vector<std::string>{"Failed to set simulation params: no answer within 5 s"});
  // The loop and the state are free again.
  hanging->hang = false;
  h.action("gear_up");
  EXPECT_EQ(h.bridge->write_failures, 0U);
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.gearbox.current_gear(); }), 2U);
}

TEST(BridgeLoop, TelemetryReachesTheStateAndTheInterface) {
  BridgeHarness h;
  h.start();
  h.telemetry({.speed_kmh = 31.5F, .power_watts = 212, .cadence_rpm = 88, .heart_rate = std::nullopt});
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.telemetry; }),
            (state::Telemetry{.power_watts = 212, .cadence_rpm = 88, .speed_kmh = 31.5F, .heart_rate = 0}));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "telemetry-update");
  EXPECT_EQ(events[0].payload.dump(), R"({"power_watts":212,"cadence_rpm":88,"speed_kmh":31.5,"heart_rate":0})");
}

TEST(BridgeLoop, ConnectionPhasesReachTheStateAndEveryPhaseIsEmitted) {
  struct Case {
    const char* device;
    const char* phase;
    bool square_connected;
    bool trainer_connected;
    const char* square_status;
    const char* trainer_status;
  };
  const Case cases[] = {
      {"trainer", "connecting", false, false, "disconnected", "connecting"},
      {"trainer", "connected", false, true, "disconnected", "connected"},
      {"square", "connected", true, true, "connected", "connected"},
      {"square", "reconnecting", false, true, "reconnecting", "connected"},
      {"pedals", "connected", false, true, "reconnecting", "connected"},
  };
  BridgeHarness h;
  h.start();
  for (const auto& c : cases) {
    h.status(c.device, c.phase);
    const auto connection = h.with_state([](state::AppState& s) { return s.connection; });
    EXPECT_EQ(connection.square_connected, c.square_connected) << c.device << " " << c.phase;
    EXPECT_EQ(connection.trainer_connected, c.trainer_connected) << c.device << " " << c.phase;
    EXPECT_EQ(connection.square_status, c.square_status) << c.device << " " << c.phase;
    EXPECT_EQ(connection.trainer_status, c.trainer_status) << c.device << " " << c.phase;
    const auto events = h.app->take();
    ASSERT_EQ(events.size(), 1U) << c.device << " " << c.phase;
    EXPECT_EQ(events[0].name, "connection-update");
    EXPECT_EQ(events[0].payload, Json(connection));
  }
}

TEST(BridgeLoop, BridgeModeTurnsGearAndFineActionsIntoDirconShiftsAndLeavesTheGearboxAlone) {
  using state::ShiftFront;
  using state::ShiftRear;
  struct Case {
    const char* id;
    state::DirconCommand two_chainrings;
    state::DirconCommand one_chainring;
  };
  const Case cases[] = {
      {"gear_up", ShiftFront{+1}, ShiftFront{+1}},     {"gear_down", ShiftFront{-1}, ShiftFront{-1}},
      {"fine_up", ShiftRear{+1}, ShiftRear{+1}},       {"fine_down", ShiftRear{-1}, ShiftRear{-1}},
      {"left_shift_1", ShiftFront{+1}, ShiftRear{-1}}, {"left_shift_2", ShiftFront{-1}, ShiftRear{+1}},
      {"right_shift_1", ShiftRear{-1}, ShiftRear{-1}}, {"right_shift_2", ShiftRear{+1}, ShiftRear{+1}},
  };
  for (const auto& chainrings : {std::vector<std::uint8_t>{34, 50}, std::vector<std::uint8_t>{40}}) {
    config::AppConfig config;
    config.app_mode = "bridge";
    config.drivetrain_chainrings = chainrings;
    BridgeHarness h(config);
    auto sim = ble::testing::ftms_trainer(h.driven.clock);
    h.connect(sim, "ftms");
    sim->clear_writes();
    auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
    h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> tx) -> runtime::Task<void> {
      auto held = co_await cell->lock();
      held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(tx)};
    }(h.server_handles, tx));
    h.start();
    const auto before = h.with_state([](state::AppState& s) { return s.gearbox.snapshot(); });
    for (const auto& c : cases) {
      h.action(c.id);
      const auto sent = rx.try_recv();
      ASSERT_TRUE(sent.has_value()) << c.id;
      EXPECT_EQ(*sent, chainrings.size() >= 2 ? c.two_chainrings : c.one_chainring) << c.id;
    }
    h.driven.advance(1s);  // a held button starts no ramp in this mode
    EXPECT_EQ(h.with_state([](state::AppState& s) { return s.gearbox.snapshot(); }), before);
    EXPECT_TRUE(h.app->take().empty());
    EXPECT_TRUE(sim->writes().empty());
  }
}

TEST(BridgeLoop, DirconShiftsWithoutAServerAreDroppedAndAnEndedServerIsLogged) {
  config::AppConfig config;
  config.app_mode = "bridge";
  BridgeHarness h(config);
  h.start();
  h.log.take();
  h.action("gear_up");
  EXPECT_TRUE(h.log.take().empty());

  auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
  h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> tx) -> runtime::Task<void> {
    auto held = co_await cell->lock();
    held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(tx)};
  }(h.server_handles, tx));
  { auto ended = std::move(rx); }
  h.action("gear_up");
  EXPECT_EQ(h.lines(Level::Warn, kServers), std::vector<std::string>{"Dircon shift send failed: channel closed"});
}

TEST(BridgeLoop, MyWhooshActionsPutTheirControlObjectsOnTheQueue) {
  BridgeHarness h;
  auto [tx, rx] = runtime::channel<nlohmann::json>(state::kMyWhooshQueueCapacity);
  h.driven.run([](state::MyWhooshSenderSlot slot, runtime::Sender<nlohmann::json> tx) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::make_shared<state::MyWhooshSender>(std::move(tx));
  }(h.mywhoosh_slot, tx));
  h.start();
  struct Case {
    const char* action;
    std::vector<const char*> controls;
  };
  const Case cases[] = {
      {"mw:shift_up", {R"({"GearShifting":"1"})"}},
      {"mw:erg_down", {R"({"ERGDecrease":10})"}},
      {"mw:camera:3", {R"({"CameraAngle":"3"})"}},
      {"mw:Lap", {"{}"}},
      {"mw:", {"{}"}},
      {"release", {}},
      {"mw:steer_left", {R"({"Steering":"-1"})"}},
      {"release", {R"({"Steering":"0"})"}},
      {"release", {}},
  };
  for (const auto& c : cases) {
    h.action(c.action);
    std::vector<std::string> got;
    while (auto control = rx.try_recv()) got.push_back(control->dump());
    EXPECT_EQ(got, std::vector<std::string>(c.controls.begin(), c.controls.end())) << c.action;
  }
}

TEST(BridgeLoop, MyWhooshControlsThatFindNoRoomOrNoServerAreDroppedWithALine) {
  BridgeHarness h;
  h.start();
  h.log.take();
  h.action("mw:lap");
  EXPECT_EQ(h.lines(Level::Debug, kBridge), std::vector<std::string>{"MyWhoosh action 'lap' (no client connected)"});

  auto [tx, rx] = runtime::channel<nlohmann::json>(1);
  h.driven.run([](state::MyWhooshSenderSlot slot, runtime::Sender<nlohmann::json> tx) -> runtime::Task<void> {
    auto held = co_await slot->lock();
    *held = std::make_shared<state::MyWhooshSender>(std::move(tx));
  }(h.mywhoosh_slot, tx));
  h.action("mw:steer_right");
  h.action("mw:lap");
  h.action("release");
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            (std::vector<std::string>{"Failed to send MyWhoosh control 'lap': no available capacity",
                                      "Failed to send steering center: no available capacity"}));
  EXPECT_EQ(rx.try_recv()->dump(), R"({"Steering":"1"})");
  { auto ended = std::move(rx); }
  h.action("mw:pause");
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            std::vector<std::string>{"Failed to send MyWhoosh control 'pause': channel closed"});
}

TEST(BridgeLoop, KeyActionsPressAndReleaseAndNoKeyStaysDown) {
  constexpr KeySym kSpace = 0x20;
  constexpr KeySym kA = 'a';
  BridgeHarness h;
  h.start();
  h.action("key:space");
  h.action("release");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}}));

  // A second key while the first is held lets the first go before it goes down.
  h.key_events->clear();
  h.action("key:space");
  h.action("key:A");
  h.action("release");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}, {kA, true}, {kA, false}}));

  // So does a steering control that takes the key's place.
  h.key_events->clear();
  h.action("key:space");
  h.action("mw:steer_left");
  EXPECT_EQ(*h.key_events, (std::vector<KeyEvent>{{kSpace, true}, {kSpace, false}}));
}

TEST(BridgeLoop, AnEmptyKeyNameFailsItsPressAndItsRelease) {
  BridgeHarness h;
  h.start();
  h.log.take();
  h.action("key:");
  h.action("release");
  EXPECT_TRUE(h.key_events->empty());
  EXPECT_EQ(h.lines(Level::Warn, kBridge),
            (std::vector<std::string>{"Key press failed: Unknown key: ", "Key release failed: Unknown key: "}));
}

TEST(BridgeLoop, LosingTheControllerCountsAsARelease) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.ramp_rate_watts_per_sec = 100; }));
  h.start();
  h.status("square", "connected");
  h.action("key:space");
  h.action("gear_up");
  h.driven.advance(600ms);
  ASSERT_TRUE(h.with_state([](state::AppState& s) { return s.gearbox.is_ramping(); }));
  h.app->take();

  h.status("square", "reconnecting");

  EXPECT_FALSE(h.with_state([](state::AppState& s) { return s.gearbox.is_ramping(); }));
  EXPECT_EQ(h.key_events->back(), (KeyEvent{0x20, false}));
  EXPECT_EQ(h.app->names(), (std::vector<std::string>{"connection-update", "gearbox-update"}));
  h.driven.advance(200ms);
  EXPECT_TRUE(h.app->take().empty());
}

TEST(BridgeLoop, ResyncAndUnknownActionsWithoutATrainer) {
  BridgeHarness h;
  h.start();
  h.log.take();
  h.action("_resync");
  h.action("none");
  const auto records = h.log.take();
  std::vector<std::string> texts;
  for (const auto& r : records) {
    if (r.target == kBridge) texts.push_back(r.text);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Resync: sent gearbox state to trainer (mode=sim)", "Unknown action: none"}));
  EXPECT_TRUE(h.app->take().empty());
}

TEST(BridgeLoop, RefusedEventsAreLoggedAndTheStateStillChanges) {
  BridgeHarness h;
  h.start();
  h.app->refuse(true);
  h.log.take();
  h.action("fine_up");
  h.telemetry({.speed_kmh = 0.0F, .power_watts = 100, .cadence_rpm = 0, .heart_rate = std::nullopt});
  h.status("trainer", "scanning");
  EXPECT_EQ(h.lines(Level::Warn, kBridge), (std::vector<std::string>{"Failed to emit gearbox-update: window gone",
                                                                     "Failed to emit telemetry-update: window gone",
                                                                     "Failed to emit connection-update: window gone"}));
  EXPECT_EQ(h.with_state([](state::AppState& s) { return s.connection.trainer_status; }), "scanning");
}

TEST(BridgeLoop, InitialGearboxStateAndStartFromTheSlot) {
  BridgeHarness h;
  h.log.take();
  h.driven.run(emit_initial_gearbox_state(h.app, h.state));
  const auto events = h.app->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "gearbox-update");
  EXPECT_EQ(events[0].payload["gear_display"], 1);

  auto slot = runtime::make_slot<std::shared_ptr<Bridge>>();
  h.driven.run(start_bridge(slot, h.app, h.state));  // empty slot: ends at once
  EXPECT_EQ(h.lines(Level::Info, "tandrel_app_lib"), std::vector<std::string>{"Initial gearbox state emitted"});
}

}  // namespace
}  // namespace tandrel::bridge

namespace tandrel::bridge {
namespace {

TEST(BridgeLoop, SoundBehaviourResyncInBridgeModeAsksTheDirconServerNotTheGearbox) {
  BridgeHarness h(config_with([](config::AppConfig& c) { c.app_mode = "bridge"; }));
  auto sim = ble::testing::ftms_trainer(h.driven.clock);
  h.connect(sim, "ftms");
  sim->clear_writes();
  auto [tx, rx] = runtime::channel<state::DirconCommand>(state::kDirconQueueCapacity);
  h.driven.run([](state::ServerHandlesCell cell, runtime::Sender<state::DirconCommand> sender) -> runtime::Task<void> {
    auto held = co_await cell->lock();
    held->dircon_handle = state::DirconHandle{runtime::CancellationToken(), std::move(sender)};
  }(h.server_handles, std::move(tx)));
  h.start();
  h.action("_resync");
  EXPECT_EQ(rx.try_recv(), state::DirconCommand(state::Resync{}));
  EXPECT_TRUE(control_writes(*sim).empty());
}

}  // namespace
}  // namespace tandrel::bridge
