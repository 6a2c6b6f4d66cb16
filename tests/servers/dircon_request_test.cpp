#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ble/support/driven.hpp"
#include "support/log_capture.hpp"
#include "servers/dircon/dircon_session.hpp"
#include "servers/dircon/frame_buffer.hpp"
#include "servers/dircon_rig.hpp"
#include "servers/gatt/gatt_uuids.hpp"

namespace tandrel::servers {
namespace {

using test::bytes;
using test::hex;
using test::U;

const std::string kZeroBikeData = "01060000001B" + U(0x2AD2) + "6402000000000000000000";

struct Exchange {
  const char* name;
  std::string request;
  std::string reply;  // every frame of the answer, in order
};

// Request bytes → reply bytes for every message id and refusal, without a trainer.
const std::vector<Exchange> kExchanges = {
    {"discover services", "010107000000", "010107000030" + U(0x1826) + U(0x1818) + U(0x1816)},
    {"header version and response code are not checked", "020108050000",
     "010108000030" + U(0x1826) + U(0x1818) + U(0x1816)},
    {"fitness machine characteristics", "010203000010" + U(0x1826),
     "010203000065" + U(0x1826) + U(0x2ACC) + "01" + U(0x2AD6) + "01" + U(0x2AD9) + "0A" + U(0x2AD2) + "04" +
         U(0x2AD3) + "01"},
    {"cycling power characteristics", "010204000010" + U(0x1818),
     "010204000043" + U(0x1818) + U(0x2A65) + "01" + U(0x2A5D) + "01" + U(0x2A63) + "04"},
    {"speed and cadence characteristics", "010205000010" + U(0x1816),
     "010205000043" + U(0x1816) + U(0x2A5C) + "01" + U(0x2A5D) + "01" + U(0x2A5B) + "04"},
    {"unknown service", "010206000010" + U(0x180D), "010206000010" + U(0x180D)},
    {"characteristics body too short", "01020700000F" + U(0x1826).substr(0, 30), "010207010000"},
    {"read machine feature", "010301000010" + U(0x2ACC), "010301000018" + U(0x2ACC) + "024000000E200000"},
    {"read power range", "010302000010" + U(0x2AD6), "010302000016" + U(0x2AD6) + "0000E8030A00"},
    {"read training status", "010303000010" + U(0x2AD3), "010303000012" + U(0x2AD3) + "0001"},
    {"read power feature", "010304000010" + U(0x2A65), "010304000014" + U(0x2A65) + "08000000"},
    {"read sensor location", "010305000010" + U(0x2A5D), "010305000011" + U(0x2A5D) + "0D"},
    {"read csc feature", "010306000010" + U(0x2A5C), "010306000012" + U(0x2A5C) + "0200"},
    {"read a notify characteristic", "010307000010" + U(0x2AD2), "010307000010" + U(0x2AD2)},
    {"read the control point", "010308000010" + U(0x2AD9), "010308000010" + U(0x2AD9)},
    {"read with one fixed UUID byte changed", "010309000010" + U(0x2ACC).substr(0, 30) + "FC",
     "010309000010" + U(0x2ACC).substr(0, 30) + "FC"},
    {"read body too short", "01030A00000F" + U(0x2ACC).substr(0, 30), "01030A010000"},
    {"write of the UUID alone", "01040B000010" + U(0x2AD9), "01040B010000"},
    {"write to another characteristic", "01040C000011" + U(0x2AD3) + "01", "01040C000000"},
    {"request control", "01040D000011" + U(0x2AD9) + "00", "01040D000013" + U(0x2AD9) + "800001"},
    {"target power without a trainer", "01040E000013" + U(0x2AD9) + "05C800", "01040E000013" + U(0x2AD9) + "800501"},
    {"target power too short", "01040F000012" + U(0x2AD9) + "05C8", "01040F000013" + U(0x2AD9) + "800502"},
    {"simulation too short", "010410000016" + U(0x2AD9) + "110000F40128", "010410000013" + U(0x2AD9) + "801102"},
    {"start", "010411000011" + U(0x2AD9) + "07", "010411000013" + U(0x2AD9) + "800701"},
    {"stop", "010412000011" + U(0x2AD9) + "08", "010412000013" + U(0x2AD9) + "800801"},
    {"inclination is not supported", "010413000013" + U(0x2AD9) + "030A00", "010413000013" + U(0x2AD9) + "800302"},
    {"enable bike data", "010514000010" + U(0x2AD2), "010514000010" + U(0x2AD2) + kZeroBikeData},
    {"disable bike data", "010515000011" + U(0x2AD2) + "00", "010515000010" + U(0x2AD2)},
    {"enable an unknown characteristic", "010516000010" + U(0x2A19), "010516000010" + U(0x2A19)},
    {"enable body too short", "01051700000F" + U(0x2AD2).substr(0, 30), "010517010000"},
    {"message 0x07", "0107C8000000", "0107C8000000"},
    {"message 0x00", "010019000000", "01FF19010000"},
    {"notification from the app", "01061A000000", "01FF1A010000"},
    {"message 0x08", "01081B000003AABBCC", "01FF1B010000"},
};

struct RequestTable : ::testing::Test {
  ble::testing::Driven driven;
  SharedClientState client = std::make_shared<DirconClientState>();
  GearCell gears = make_gear_state({34, 50}, {28, 25, 23, 21, 19, 17, 15, 14, 13, 12, 11}, nullptr);
  ble::TrainerSlot trainer = runtime::make_slot<std::shared_ptr<ble::Trainer>>();
  std::shared_ptr<PeerLog> lines = PeerLog::create(driven.context.get_executor(), driven.clock);

  std::string answer(const DirconFrame& frame) {
    auto frames = driven.run(answer_request(frame, client, gears, trainer, lines));
    std::string out;
    for (const auto& f : frames) out += hex(f);
    return out;
  }
};

TEST_F(RequestTable, EveryMessageIdAndRefusalAnswersItsBytes) {
  for (const auto& e : kExchanges) {
    auto decoded = decode_dircon_frame(bytes(e.request));
    ASSERT_TRUE(std::holds_alternative<Decoded>(decoded)) << e.name;
    EXPECT_EQ(answer(std::get<Decoded>(decoded).frame), e.reply) << e.name;
  }
}

TEST_F(RequestTable, FlagsFollowTheLastEnableRequest) {
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010501000010" + U(0x2A63)))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010502000010" + U(0x2ADA)))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010503000011" + U(0x2A5B) + "01"))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010504000011" + U(0x2A5B) + "00"))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010405000011" + U(0x2AD9) + "00"))).frame);
  EXPECT_TRUE(client->flags.cps);
  EXPECT_TRUE(client->flags.fm_status);
  EXPECT_FALSE(client->flags.csc);
  EXPECT_FALSE(client->flags.bike_data);
  EXPECT_TRUE(client->flags.control_requested);
}

// Every request of the table, one after the other, as one byte stream.
std::vector<std::uint8_t> all_requests() {
  std::vector<std::uint8_t> stream;
  for (const auto& e : kExchanges) {
    const auto b = bytes(e.request);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  return stream;
}

TEST(FrameBuffer, FramesSplitAnywhereOrSharingASegmentDecodeTheSame) {
  const auto stream = all_requests();
  std::vector<DirconFrame> expected;
  for (const auto& e : kExchanges) expected.push_back(std::get<Decoded>(decode_dircon_frame(bytes(e.request))).frame);
  for (std::size_t chunk : {1U, 5U, 129U, 1460U, 100000U}) {
    FrameBuffer buffer;
    std::vector<DirconFrame> frames;
    for (std::size_t at = 0; at < stream.size();) {
      auto space = buffer.space();
      const auto n = std::min({chunk, space.size(), stream.size() - at});
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
      buffer.filled(n);
      at += n;
      for (auto r = buffer.next(); std::holds_alternative<Decoded>(r); r = buffer.next()) {
        frames.push_back(std::get<Decoded>(r).frame);
      }
    }
    EXPECT_EQ(frames, expected) << "chunk " << chunk;
    EXPECT_EQ(buffer.pending(), 0U);
  }
}

TEST(FrameBuffer, BodyLengthLimitIs4096) {
  std::vector<std::uint8_t> largest{0x01, 0x04, 0x01, 0x00, 0x10, 0x00};
  largest.resize(6 + 4096, 0xAA);
  auto decoded = decode_dircon_frame(largest);
  ASSERT_TRUE(std::holds_alternative<Decoded>(decoded));
  EXPECT_EQ(std::get<Decoded>(decoded).frame.body.size(), 4096U);
  // Refused from the header alone, before any body byte.
  auto oversized = decode_dircon_frame(bytes("010401001001"));
  ASSERT_TRUE(std::holds_alternative<Oversized>(oversized));
  EXPECT_EQ(std::get<Oversized>(oversized).length, 4097U);
  EXPECT_TRUE(std::holds_alternative<NeedMore>(decode_dircon_frame(bytes("0104010000"))));
  auto empty = decode_dircon_frame(bytes("010701000000"));
  EXPECT_TRUE(std::get<Decoded>(empty).frame.body.empty());
}

TEST_F(RequestTable, UnknownIdsAndOpcodesWarnWithTheirNumber) {
  auto& log = tandrel::test::LogCapture::installed();
  log.take();
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010601000000"))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010402000011" + U(0x2AD9) + "03"))).frame);
  answer(std::get<Decoded>(decode_dircon_frame(bytes("010403000011" + U(0x2AD9) + "05"))).frame);
  std::vector<std::string> warns;
  for (const auto& r : log.take()) {
    if (r.level == log::Level::Warn) warns.push_back(r.message);
  }
  EXPECT_EQ(warns, (std::vector<std::string>{"Dircon: unknown message ID 0x06", "Dircon: unknown CP opcode 0x03"}));
}

}  // namespace
}  // namespace tandrel::servers
