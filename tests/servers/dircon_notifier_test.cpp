#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servers/dircon/dircon_notifier.hpp"
#include "servers/dircon_rig.hpp"

namespace tandrel::servers {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::U;

TEST(NotifierCounters, AdvanceOncePerSecondByCadenceAndSpeed) {
  RevolutionCounters crank;
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> crank_ticks{{1, 682}, {3, 2047}, {4, 2729}, {6, 4094}};
  for (const auto& [revs, time] : crank_ticks) {
    advance_counters(crank, 90, 0.0F);
    EXPECT_EQ(crank.crank_revs, revs);
    EXPECT_EQ(crank.crank_event_time, time);
  }
  RevolutionCounters wheel;
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> wheel_ticks{{4, 1717}, {9, 3863}, {14, 6009}};
  for (const auto& [revs, time] : wheel_ticks) {
    advance_counters(wheel, 0, 36.0F);
    EXPECT_EQ(wheel.wheel_revs, revs);
    EXPECT_EQ(wheel.wheel_event_time, time);
  }
  const auto before = wheel;
  for (float still : {0.0F, -5.0F, std::nanf("")}) advance_counters(wheel, 0, still);
  EXPECT_EQ(wheel, before);
}

TEST(NotifierCounters, EventTimesWrapAt65536) {
  RevolutionCounters c;
  c.crank_event_time = 65000;
  advance_counters(c, 60, 0.0F);  // one revolution, 1024 ticks
  EXPECT_EQ(c.crank_event_time, 65000 + 1024 - 65536);
}

TEST(NotifierValues, IndoorBikeDataOfARiding) {
  EXPECT_EQ(hex(encode_indoor_bike_data(210, 85, 25.5F)), "6402F609AA000000D20000");
  EXPECT_EQ(hex(encode_indoor_bike_data(0, 0, std::nanf(""))), "6402000000000000000000");
}

TEST(NotifierValues, FramesPerAppAndFlags) {
  const NotifierReading reading{210, 85, 25.5F};
  const RevolutionCounters counters{};
  DirconClientFlags none;
  DirconClientFlags bike;
  bike.bike_data = true;
  DirconClientFlags cps_csc;
  cps_csc.cps = cps_csc.csc = true;
  struct Row {
    const char* app;
    DirconClientFlags flags;
    std::size_t length;
  };
  for (const Row& row : {Row{"Zwift", none, 0}, Row{"Zwift", bike, 33}, Row{"Zwift", cps_csc, 0},
                         Row{"zwift", bike, 33}, Row{"MyWhoosh", none, 33}, Row{"MyWhoosh", cps_csc, 33 + 36 + 27},
                         Row{"mywhoosh", none, 0}, Row{"Rouvy", none, 33 + 36 + 27}}) {
    EXPECT_EQ(notification_buffer(row.app, row.flags, reading, counters).size(), row.length) << row.app;
  }
  const auto rouvy = hex(notification_buffer("Rouvy", none, reading, counters));
  EXPECT_EQ(rouvy.substr(0, 12), "01060000001B");
  EXPECT_EQ(rouvy.substr(66, 12 + 32), "01060000001E" + U(0x2A63));
  EXPECT_EQ(rouvy.substr(138, 12 + 32), "010600000015" + U(0x2A5B));
}

struct NotifierRun : ::testing::Test {
  ble::testing::Driven driven;
  state::AppStateCell state = state::make_app_state(config::AppConfig{});
  ClientRegistry clients = make_client_registry();
  runtime::CancellationToken token;

  runtime::Receiver<FrameBytes> add_client(std::uint64_t id) {
    auto [tx, rx] = runtime::channel<FrameBytes>(kClientQueueCapacity);
    driven.run([](ClientRegistry c, DirconClientEntry e) -> runtime::Task<void> {
      auto held = co_await c->lock();
      held->push_back(std::move(e));
    }(clients, DirconClientEntry{id, std::move(tx), std::make_shared<DirconClientState>()}));
    return std::move(rx);
  }
  std::vector<std::uint64_t> ids() {
    return driven.run([](ClientRegistry c) -> runtime::Task<std::vector<std::uint64_t>> {
      std::vector<std::uint64_t> out;
      auto held = co_await c->lock();
      for (auto& e : *held) out.push_back(e.id);
      co_return out;
    }(clients));
  }
  void ride(bool trainer_connected) {
    driven.run([](state::AppStateCell s, bool connected) -> runtime::Task<void> {
      auto held = co_await s->lock();
      held->telemetry = {210, 85, 25.5F, 0};
      held->connection.trainer_connected = connected;
    }(state, trainer_connected));
  }
  void start() { driven.start(dircon_notifier(NotifierInputs{"MyWhoosh", clients, state, token, driven.clock})); }
  ~NotifierRun() override {
    token.cancel();
    driven.settle();
  }
};

TEST_F(NotifierRun, AStalledClientIsDroppedWhileTheOthersKeepOneHertz) {
  ride(true);
  auto reading = add_client(1);
  auto stalled = add_client(2);
  start();
  std::size_t received = 0;
  for (int second = 0; second < 40; ++second) {
    driven.settle();
    while (auto buffer = reading.try_recv()) {
      EXPECT_EQ(hex(*buffer).substr(0, 12 + 32 + 22), "01060000001B" + U(0x2AD2) + "6402F609AA000000D20000");
      ++received;
    }
    driven.advance(1000ms);
  }
  EXPECT_EQ(received, 40U);
  // The 33rd tick found its queue full of 32 buffers.
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
  std::size_t queued = 0;
  while (stalled.try_recv()) ++queued;
  EXPECT_EQ(queued, 32U);
}

TEST_F(NotifierRun, SoundBehaviourWithoutATrainerTheRiderIsAtRest) {
  ride(false);
  auto rx = add_client(1);
  start();
  driven.advance(3000ms);
  std::size_t count = 0;
  while (auto buffer = rx.try_recv()) {
    EXPECT_EQ(hex(*buffer), "01060000001B" + U(0x2AD2) + "6402000000000000000000");
    ++count;
  }
  EXPECT_EQ(count, 4U);  // at once, then every second
}

}  // namespace
}  // namespace tandrel::servers
