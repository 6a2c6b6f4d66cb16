/*
 * Checks saturating_cast, which truncates toward zero, and saturating_round, which rounds halves
 * away from zero. Both clamp values outside the target type to its minimum or maximum, send
 * infinities to the matching end of the range and turn NaN into zero.
 */
#include "util/saturating_cast.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tandrel::util {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingCast, TruncatesTowardZeroAndHoldsToTheTargetRange) {
  EXPECT_EQ(saturating_cast<std::int16_t>(-1.9F), -1);
  // 32767.9 truncates to 32767, exactly the int16 maximum, so this case is in range and not
  // clamped, unlike 40000.
  EXPECT_EQ(saturating_cast<std::int16_t>(32767.9F), 32767);
  EXPECT_EQ(saturating_cast<std::int16_t>(40000.0F), 32767);
  EXPECT_EQ(saturating_cast<std::int16_t>(-40000.0F), -32768);
  EXPECT_EQ(saturating_cast<std::uint8_t>(-0.5F), 0);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0F), 255);
  EXPECT_EQ(saturating_cast<std::int32_t>(3e9F), std::numeric_limits<std::int32_t>::max());
  // -2147483648 is exactly representable as a float and equals the int32 minimum, so it converts
  // at the edge without overflow.
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0F), std::numeric_limits<std::int32_t>::min());
  // A double holds this value closely enough to truncate to 4294967294, one below the uint32
  // maximum. This tells truncation apart from clamping.
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967294.9), 4294967294U);
  EXPECT_EQ(saturating_cast<std::uint32_t>(kInf), std::numeric_limits<std::uint32_t>::max());
  // 1e30 is far above the uint64 maximum, which is about 1.8e19, so the result clamps to the top.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1e30F), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-kInf), std::numeric_limits<std::int64_t>::min());
}

TEST(SaturatingCast, NotANumberGivesZero) {
  EXPECT_EQ(saturating_cast<std::int32_t>(kNan), 0);
  EXPECT_EQ(saturating_cast<std::uint16_t>(static_cast<double>(kNan)), 0);
  EXPECT_EQ(saturating_round<std::uint16_t>(kNan), 0);
}

TEST(SaturatingRound, RoundsHalvesAwayFromZeroThenSaturates) {
  EXPECT_EQ(saturating_round<std::int32_t>(2.5), 3);
  EXPECT_EQ(saturating_round<std::int32_t>(-2.5), -3);
  EXPECT_EQ(saturating_round<std::uint16_t>(65535.4), 65535);
  // 65535.5 rounds away from zero to 65536, one past the uint16 maximum, and so saturates back to
  // 65535.
  EXPECT_EQ(saturating_round<std::uint16_t>(65535.5), 65535);
  // -0.4 rounds to zero, and -7 is below an unsigned range and clamps to 0.
  EXPECT_EQ(saturating_round<std::uint16_t>(-0.4), 0);
  EXPECT_EQ(saturating_round<std::uint16_t>(-7.0), 0);
}

}  // namespace
}  // namespace tandrel::util
