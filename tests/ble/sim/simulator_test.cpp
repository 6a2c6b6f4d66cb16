/*
 * Exercises the simulated adapter and devices under Driven, so scanning, notifications and
 * telemetry periods all follow the driven clock. The tests cover the peripheral cache and
 * scanning, link drops, the button device's reports, the FTMS control point and Indoor Bike Data,
 * the handshake-gated trainer protocol and the world that make_sim_world builds. Notifications are
 * drained after each step, so every count is what has arrived up to that moment.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "ble/devices/adapter.hpp"
#include "ble/devices/trainer.hpp"
#include "ble/gatt_uuids.hpp"
#include "ble/protocol/indoor_bike_data.hpp"
#include "ble/protocol/zwift_protocol.hpp"
#include "ble/sim/sim_adapter.hpp"
#include "ble/sim/sim_world.hpp"
#include "ble/support/bytes.hpp"
#include "ble/support/driven.hpp"
#include "ble/support/world.hpp"

namespace tandrel::ble {
namespace {

using namespace std::chrono_literals;
using ble::TelemetrySample;
using sim::SimAdapter;
using testing::Driven;
using testing::hex;
using testing::to_hex;

// The fixture shares one Driven and a SimAdapter on its clock, so adapter timing follows the time
// the test advances.
struct SimulatorTest : ::testing::Test {
  Driven driven;
  std::shared_ptr<SimAdapter> adapter = std::make_shared<SimAdapter>("hci0", driven.clock);

  // Lists the adapter's peripherals through driven.run and turns each id into its string form, in
  // list order.
  std::vector<std::string> known() {
    std::vector<std::string> ids;
    const auto list = driven.run(adapter->peripherals());
    for (const auto& p : *list) ids.push_back(to_string(p->id()));
    return ids;
  }
  // Everything the stream holds right now.
  template <class T>
  static std::vector<T> drain(runtime::Receiver<T>& stream) {
    std::vector<T> out;
    while (auto item = stream.try_recv()) out.push_back(std::move(*item));
    return out;
  }
};

TEST_F(SimulatorTest, AdvertiserJoinsTheCacheOnlyAfterScanningLongEnough) {
  // The known trainer is in the cache from the start; the advertiser needs 3 s of scanning before
  // it joins.
  adapter->add_known(testing::ftms_trainer(driven.clock));
  adapter->add_advertiser(testing::zwift_trainer(driven.clock), 3s);
  const std::vector<std::string> cached{"BDAddr(C4:0A:1B:2C:3D:01)"};
  EXPECT_EQ(known(), cached);

  driven.advance(5000ms);  // not scanning: nothing is found
  EXPECT_EQ(known(), cached);

  ASSERT_TRUE(driven.run(adapter->start_scan()).has_value());
  // The advertiser joins at exactly 3000 ms of scanning: 2999 ms is not enough, and one more
  // millisecond adds it.
  driven.advance(2999ms);
  EXPECT_EQ(known(), cached);
  driven.advance(1ms);
  EXPECT_EQ(known(), (std::vector<std::string>{"BDAddr(C4:0A:1B:2C:3D:01)", "BDAddr(C4:0A:1B:2C:3D:02)"}));
  ASSERT_TRUE(driven.run(adapter->stop_scan()).has_value());
  EXPECT_EQ(adapter->scan_starts(), 1U);
  EXPECT_EQ(adapter->scan_stops(), 1U);
  EXPECT_FALSE(adapter->scanning());
  EXPECT_EQ(known().size(), 2U) << "found devices stay in the cache";
}

TEST_F(SimulatorTest, OverlappingScansEndWithTheLastStop) {
  adapter->add_advertiser(testing::zwift_trainer(driven.clock), 3s);
  ASSERT_TRUE(driven.run(adapter->stop_scan()).has_value());
  EXPECT_FALSE(adapter->scanning()) << "a stop without a start does nothing";

  ASSERT_TRUE(driven.run(adapter->start_scan()).has_value());
  driven.advance(1000ms);
  // The inner start and stop pair is counted, so its stop leaves the first scan running.
  ASSERT_TRUE(driven.run(adapter->start_scan()).has_value());
  ASSERT_TRUE(driven.run(adapter->stop_scan()).has_value());
  EXPECT_TRUE(adapter->scanning()) << "the other scan still runs";
  // Scan time runs from the first start: 1000 ms before the inner pair plus 2000 ms after it make
  // the 3 s needed.
  driven.advance(2000ms);
  EXPECT_EQ(known(), std::vector<std::string>{"BDAddr(C4:0A:1B:2C:3D:02)"}) << "found by the scan that went on";
  ASSERT_TRUE(driven.run(adapter->stop_scan()).has_value());
  EXPECT_FALSE(adapter->scanning());
}

TEST_F(SimulatorTest, LinkDropsReachEventStreamsAndNotificationStreamsAsAsked) {
  struct Case {
    const char* name;
    sim::LinkDrop how;
    bool event;
    bool stream_ends;
  };
  const Case cases[] = {
      {"event and stream end", {true, true}, true, true},
      {"event only", {true, false}, true, false},
      {"stream end only", {false, true}, false, true},
  };
  // Each case adds a fresh trainer and opens a new event stream, then drains the connect events so
  // that only the drop's event is counted.
  for (const auto& c : cases) {
    auto trainer = testing::ftms_trainer(driven.clock);
    adapter->add_known(trainer);
    auto events = driven.run(adapter->events());
    ASSERT_TRUE(events.has_value());
    driven.run(trainer->connect());
    auto stream = driven.run(trainer->notifications());
    ASSERT_TRUE(stream.has_value());
    drain(*events);

    // The first LinkDrop flag asks for a DeviceDisconnected event and the second ends the
    // notification stream; either way the device is left disconnected.
    trainer->drop_link(c.how);
    const auto seen = drain(*events);
    EXPECT_EQ(seen.size(), c.event ? 1U : 0U) << c.name;
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].kind, CentralEvent::Kind::DeviceDisconnected) << c.name;
      EXPECT_EQ(seen[0].id, trainer->id()) << c.name;
    }
    EXPECT_FALSE(trainer->connected()) << c.name;
    // An ended stream reports its end at once; an open one has nothing and keeps waiting.
    EXPECT_EQ(trainer->open_streams(), c.stream_ends ? 0U : 1U) << c.name;
  }

  auto events = driven.run(adapter->events());
  // Ending the event streams makes a waiting recv finish with nullopt instead of blocking.
  adapter->end_event_streams();
  EXPECT_EQ(driven.run(events->recv()), std::nullopt);
}

TEST_F(SimulatorTest, EliteSquareNotifiesTheMaskBigEndianInBytesThreeToSix) {
  auto square = std::make_shared<sim::SimEliteSquare>(testing::peripheral_id(0x10), "SQUARE 5A2F", driven.clock);
  const auto props = driven.run(square->properties());
  ASSERT_TRUE(props.has_value() && props->has_value());
  EXPECT_EQ((*props)->local_name, "SQUARE 5A2F");
  driven.run(square->connect());
  driven.run(square->discover_services());
  const auto button = find_characteristic(square->characteristics(), kSquareButtonCharUuid);
  ASSERT_TRUE(button.has_value());
  ASSERT_TRUE(driven.run(square->subscribe(*button)).has_value());
  auto stream = driven.run(square->notifications());

  // Each mask is notified after its delay as an eight-byte report. Byte 0 counts 0, 1, 2 and bytes
  // 3 to 6 hold the mask big-endian, so 0x00000200 puts 00 00 02 00 there.
  driven.run(square->play({{200ms, 0x00000200}, {100ms, 0}, {50ms, 0x01000000}}));
  const auto values = drain(*stream);
  ASSERT_EQ(values.size(), 3U);
  EXPECT_EQ(to_hex(values[0].value), "00 00 00 00 00 02 00 00");
  EXPECT_EQ(to_hex(values[1].value), "01 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(values[2].value), "02 00 00 01 00 00 00 00");
  EXPECT_EQ(values[2].uuid, kSquareButtonCharUuid);
}

TEST_F(SimulatorTest, UnsubscribedOrSilentDevicesNotifyNothing) {
  auto square = std::make_shared<sim::SimEliteSquare>(testing::peripheral_id(0x10), "SQUARE", driven.clock);
  driven.run(square->connect());
  auto stream = driven.run(square->notifications());
  // A press sends nothing while unsubscribed, and set_silent(true) does the same for a subscribed
  // device; only the third press is notified.
  square->press(1);
  EXPECT_TRUE(drain(*stream).empty()) << "not subscribed";
  driven.run(square->discover_services());
  driven.run(square->subscribe({kSquareButtonCharUuid, {}}));
  square->set_silent(true);
  square->press(1);
  EXPECT_TRUE(drain(*stream).empty()) << "silent";
  square->set_silent(false);
  square->press(1);
  EXPECT_EQ(drain(*stream).size(), 1U);
}

TEST_F(SimulatorTest, FtmsTrainerReportsItsErgTargetInIndoorBikeData) {
  auto trainer =
      testing::ftms_trainer(driven.clock, {.telemetry_period = 1s, .executor = driven.context.get_executor()});
  trainer->set_cadence(90);
  trainer->set_heart_rate(140);
  driven.run(trainer->connect());
  driven.run(trainer->discover_services());
  driven.run(trainer->subscribe({kIndoorBikeDataUuid, {}}));
  driven.run(trainer->subscribe({kFtmsControlPointUuid, {}}));
  auto stream = driven.run(trainer->notifications());

  // The control point refuses commands until control is granted, and answers every write.
  driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("05 C8 00"), WriteType::WithResponse));
  driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("00"), WriteType::WithResponse));
  driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("05 C8 00"), WriteType::WithResponse));
  driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("42"), WriteType::WithResponse));
  std::vector<std::string> responses;
  for (const auto& n : drain(*stream)) responses.push_back(to_hex(n.value));
  EXPECT_EQ(responses, (std::vector<std::string>{"80 05 05", "80 00 01", "80 05 01", "80 42 02"}));

  // With a 1 s period, 3000 ms gives three samples; the last one carries the 200 W target and the
  // cadence and heart rate set above.
  driven.advance(3000ms);
  const auto data = drain(*stream);
  ASSERT_EQ(data.size(), 3U) << "one Indoor Bike Data a second";
  const auto sample = parse_indoor_bike_data(data.back().value);
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(sample->power_watts, 200);
  EXPECT_EQ(sample->cadence_rpm, 90);
  EXPECT_EQ(sample->heart_rate, 140);
  EXPECT_GT(sample->speed_kmh, 20.0F);

  trainer->drop_link();
  driven.advance(3000ms);
  EXPECT_EQ(trainer->open_streams(), 0U);
}

TEST_F(SimulatorTest, FtmsControlPointWithoutIndicationsRefusesWrites) {
  auto trainer = testing::ftms_trainer(driven.clock);
  driven.run(trainer->connect());
  driven.run(trainer->discover_services());
  // The control point has no subscription, so the write is refused and control is not granted.
  const auto r = driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("00"), WriteType::WithResponse));
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(trainer->has_control());
}

// A real stack refuses a write without response to a characteristic that takes only writes with
// response; the simulator must too, or a wrong write type would pass every test.
TEST_F(SimulatorTest, FtmsWritesWithoutResponseAreRefused) {
  auto trainer = testing::ftms_trainer(driven.clock);
  driven.run(trainer->connect());
  driven.run(trainer->discover_services());
  driven.run(trainer->subscribe({kFtmsControlPointUuid, {}}));
  // Both control characteristics refuse a write without response with the same error and grant no
  // control; the later write with response does grant it.
  for (const auto& uuid : {kFtmsControlPointUuid, kWahooControlUuid}) {
    const auto r = driven.run(trainer->write({uuid, {}}, hex("00"), WriteType::WithoutResponse));
    ASSERT_FALSE(r.has_value()) << uuid.to_string();
    EXPECT_EQ(r.error(), "Write Not Permitted");
  }
  EXPECT_FALSE(trainer->has_control());
  ASSERT_TRUE(driven.run(trainer->write({kFtmsControlPointUuid, {}}, hex("00"), WriteType::WithResponse)));
  EXPECT_TRUE(trainer->has_control());
}

TEST_F(SimulatorTest, GradeTextKeepsTwoDecimals) {
  for (const auto& [hundredths, text] : std::vector<std::pair<std::int16_t, std::string>>{
           {1150, "11.50"}, {-1150, "-11.50"}, {-50, "-0.50"}, {5, "0.05"}, {0, "0.00"}, {-32768, "-327.68"}}) {
    // Two digits and the sign are kept even when the whole part is 0, and -32768 prints as
    // -327.68.
    EXPECT_EQ((sim::SimFtmsSimulation{0, hundredths, 0, 0}.grade_text()), text);
  }
}

TEST_F(SimulatorTest, ZwiftTrainerSendsRidingDataOnlyAfterTheHandshake) {
  auto trainer =
      testing::zwift_trainer(driven.clock, {.telemetry_period = 1s, .executor = driven.context.get_executor()});
  trainer->set_cadence(85);
  trainer->set_rider_power(210);
  driven.run(trainer->connect());
  driven.run(trainer->discover_services());
  driven.run(trainer->subscribe({kZwiftAsyncUuid, {}}));
  driven.run(trainer->subscribe({kZwiftSyncTxUuid, {}}));
  auto stream = driven.run(trainer->notifications());
  const Characteristic sync_rx{kZwiftSyncRxUuid, {}};

  // Until both handshake writes arrive, the trainer ignores commands and sends no riding data,
  // even across 2000 ms.
  driven.run(trainer->write(sync_rx, encode_target_power(300), WriteType::WithoutResponse));
  EXPECT_EQ(trainer->target_power(), std::nullopt) << "commands before the handshake are ignored";
  driven.advance(2000ms);
  EXPECT_TRUE(drain(*stream).empty());

  // The first handshake write is answered with one notification on the sync TX characteristic; the
  // second write completes the handshake.
  driven.run(trainer->write(sync_rx, {kZwiftHandshake1.begin(), kZwiftHandshake1.end()}, WriteType::WithoutResponse));
  const auto greeting = drain(*stream);
  ASSERT_EQ(greeting.size(), 1U);
  EXPECT_EQ(greeting[0].uuid, kZwiftSyncTxUuid);
  driven.run(trainer->write(sync_rx, {kZwiftHandshake2.begin(), kZwiftHandshake2.end()}, WriteType::WithoutResponse));
  EXPECT_TRUE(trainer->handshake_done());

  driven.advance(2000ms);
  const auto data = drain(*stream);
  ASSERT_EQ(data.size(), 2U);
  // After the handshake, riding data comes every second, so 2000 ms gives two notifications; each
  // is cut by riding_data_payload before decoding.
  const auto payload = riding_data_payload(data.back().value);
  ASSERT_TRUE(payload.has_value());
  const auto sample = decode_riding_data(*payload);
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(sample->power_watts, 210);
  EXPECT_EQ(sample->cadence_rpm, 85);

  // The 00 04 header and a length-delimited tag for field 6, with no length after it, count as one
  // malformed write.
  driven.run(trainer->write(sync_rx, hex("00 04 32"), WriteType::WithoutResponse));
  EXPECT_EQ(trainer->malformed_writes(), 1U);
}

TEST_F(SimulatorTest, DemoWorldServesAScanAndATrainerConnectionWithTelemetry) {
  auto world = sim::make_sim_world(driven.clock, driven.context.get_executor());
  AdapterSlot slot = runtime::make_slot<std::shared_ptr<Adapter>>();
  // The demo world lists two peripherals at once and a third after 2000 ms of scanning.
  const auto found = driven.run(init_adapter(slot, [&] { return world.manager; }));
  ASSERT_TRUE(found.has_value());
  const auto& a = *found;
  EXPECT_EQ(driven.run(a->peripherals())->size(), 2U);
  driven.run(a->start_scan());
  driven.advance(2000ms);
  EXPECT_EQ(driven.run(a->peripherals())->size(), 3U);
  driven.run(a->stop_scan());

  auto trainer = driven.run(connect_trainer_ble(world.ftms_trainer, "ftms", 75.0F, driven.clock));
  ASSERT_TRUE(trainer.has_value());
  auto stream = driven.run(trainer->peripheral()->notifications());
  ASSERT_TRUE(stream.has_value());
  // Cadence changes to 60 after 500 ms, so of the four samples in 1000 ms the first still shows 85
  // and the last shows 60.
  driven.start(world.ftms_trainer->play_cadence({{500ms, 60}}));
  driven.advance(1000ms);
  std::vector<TelemetrySample> samples;
  for (const auto& n : drain(*stream)) {
    if (n.uuid == kIndoorBikeDataUuid) samples.push_back(*parse_indoor_bike_data(n.value));
  }
  ASSERT_EQ(samples.size(), 4U);
  EXPECT_EQ(samples.front().cadence_rpm, 85);
  EXPECT_EQ(samples.back().cadence_rpm, 60);
}

}  // namespace
}  // namespace tandrel::ble
