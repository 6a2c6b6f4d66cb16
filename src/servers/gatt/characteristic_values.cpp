/*
 * Builds fixed-size notification values and keeps fractional crank and wheel accumulators, so that
 * whole revolutions and their event times advance on each call.
 */
#include "servers/gatt/characteristic_values.hpp"

#include "util/saturating_cast.hpp"

namespace tandrel::servers {

namespace {

constexpr double kWheelCircumferenceM = 2.096;

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Each call stands for one second. Example: at 90 rpm, crank_acc gains 1.5 and truncates to 1
// revolution, so crank_revs becomes 1 and the event time advances 60/90*1024, or 682 ticks. At 36
// km/h (10 m/s), wheel_acc gains 10/2.096, about 4.77, so 4 revolutions are counted and the time
// advances 4*(2.096/10*2048), or 1717 ticks.
void advance_counters(RevolutionCounters& c, std::uint16_t cadence_rpm, float speed_kmh) {
  if (cadence_rpm != 0) {
    const double rpm = cadence_rpm;
    c.crank_acc += rpm / 60.0;
    const auto n = util::saturating_cast<std::uint32_t>(c.crank_acc);
    if (n > c.crank_revs) {
      const auto step =
          util::saturating_cast<std::uint16_t>(static_cast<double>(n - c.crank_revs) * (60.0 / rpm * 1024.0));
      // The 16-bit sum wraps modulo 65536 through the cast.
      c.crank_event_time = static_cast<std::uint16_t>(c.crank_event_time + step);
      c.crank_revs = n;
    }
  }
  // Zero or negative speed leaves the wheel counters unchanged, just as zero cadence does the
  // crank ones.
  if (speed_kmh > 0.0F) {
    const double v = static_cast<double>(speed_kmh) / 3.6;
    c.wheel_acc += v / kWheelCircumferenceM;
    const auto n = util::saturating_cast<std::uint32_t>(c.wheel_acc);
    if (n > c.wheel_revs) {
      const auto step = util::saturating_cast<std::uint16_t>(static_cast<double>(n - c.wheel_revs) *
                                                             (kWheelCircumferenceM / v * 2048.0));
      c.wheel_event_time = static_cast<std::uint16_t>(c.wheel_event_time + step);
      c.wheel_revs = n;
    }
  }
}

std::array<std::uint8_t, 11> encode_indoor_bike_data(std::uint16_t power_watts, std::uint16_t cadence_rpm,
                                                     float speed_kmh) {
  std::array<std::uint8_t, 11> value{};
  put_u16(&value[0], 0x0264);
  // Speed times 100 and cadence times 2: 25.5 km/h gives 2550 and 90 rpm gives 180. Bytes 6-7 and
  // 10 stay zero.
  put_u16(&value[2], util::saturating_cast<std::uint16_t>(speed_kmh * 100.0F));
  put_u16(&value[4], static_cast<std::uint16_t>(cadence_rpm * 2));
  put_u16(&value[8], power_watts);
  return value;
}

std::array<std::uint8_t, 14> encode_cycling_power_measurement(std::uint16_t power_watts,
                                                              const RevolutionCounters& counters) {
  std::array<std::uint8_t, 14> value{};
  put_u16(&value[0], 0x0030);
  put_u16(&value[2], power_watts);
  // The 32-bit wheel count is written low half then high half, while the crank count is cut to its
  // low 16 bits here and in the CSC value.
  put_u16(&value[4], static_cast<std::uint16_t>(counters.wheel_revs & 0xFFFF));
  put_u16(&value[6], static_cast<std::uint16_t>(counters.wheel_revs >> 16));
  put_u16(&value[8], counters.wheel_event_time);
  put_u16(&value[10], static_cast<std::uint16_t>(counters.crank_revs & 0xFFFF));
  put_u16(&value[12], counters.crank_event_time);
  return value;
}

std::array<std::uint8_t, 5> encode_csc_measurement(const RevolutionCounters& counters) {
  std::array<std::uint8_t, 5> value{};
  value[0] = 0x02;
  put_u16(&value[1], static_cast<std::uint16_t>(counters.crank_revs & 0xFFFF));
  put_u16(&value[3], counters.crank_event_time);
  return value;
}

}  // namespace tandrel::servers
