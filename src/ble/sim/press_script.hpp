#pragma once
// A file of timed steps for the simulated devices. One step per line, the first word the
// milliseconds after the previous step:
//
//   <ms> <button mask in hexadecimal>   the Elite Square notifies the mask ("120 0" releases all)
//   <ms> drop <device>                  the device's link goes down and it stays out of reach
//   <ms> return <device>                the device is in reach again, so a reconnect finds it
//
// <device> is "square", "trainer" (the FTMS trainer) or "zwift". Blank lines and lines starting
// with '#' are skipped.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ble/sim/sim_world.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace tandrel::ble::sim {

struct ScriptStep {
  enum class Kind { Press, Drop, Return };
  runtime::Clock::duration after{};  // since the previous step
  Kind kind = Kind::Press;
  std::uint32_t mask = 0;  // Press
  std::string device;      // Drop and Return
};

std::expected<std::vector<ScriptStep>, std::string> parse_press_script(std::string_view text);

// Plays the steps on the world's devices, waiting on `clock`.
runtime::Task<void> play_press_script(SimWorld world, std::vector<ScriptStep> script, std::shared_ptr<runtime::Clock> clock);

}  // namespace tandrel::ble::sim
