#pragma once
// The services and characteristics the system talks to. Characteristics are found by UUID among
// all of a peripheral's characteristics, whatever service holds them.
#include "ble/uuid.hpp"

namespace tandrel::ble {

// Elite Square controller
inline constexpr Uuid kSquareButtonCharUuid = uuid("347b0043-7635-408b-8918-8ff3949ce592");

// Fitness Machine Service and its characteristics
inline constexpr Uuid kFtmsServiceUuid = Uuid::from_short(0x1826);
inline constexpr Uuid kIndoorBikeDataUuid = Uuid::from_short(0x2AD2);
inline constexpr Uuid kFtmsControlPointUuid = Uuid::from_short(0x2AD9);
inline constexpr Uuid kFtmsStatusUuid = Uuid::from_short(0x2ADA);
// Wahoo's extension characteristic, used here for the wheel circumference.
inline constexpr Uuid kWahooControlUuid = uuid("a026e005-0a7d-4ab3-97fa-f1500f9feb8b");

// Zwift-protocol trainer
inline constexpr Uuid kZwiftServiceUuid = uuid("00000001-19ca-4651-86e5-fa29dcdd09d1");
inline constexpr Uuid kZwiftAsyncUuid = uuid("00000002-19ca-4651-86e5-fa29dcdd09d1");
inline constexpr Uuid kZwiftSyncRxUuid = uuid("00000003-19ca-4651-86e5-fa29dcdd09d1");
inline constexpr Uuid kZwiftSyncTxUuid = uuid("00000004-19ca-4651-86e5-fa29dcdd09d1");

}  // namespace tandrel::ble
