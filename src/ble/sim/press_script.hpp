#pragma once
// A file of timed controller presses for the simulated Elite Square. One step per line:
//
//   <milliseconds after the previous step> <button mask in hexadecimal>
//
// e.g. "500 00000200" presses one button half a second later, "120 0" releases everything.
// Blank lines and lines starting with '#' are skipped.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ble/sim/sim_elite_square.hpp"

namespace tandrel::ble::sim {

std::expected<std::vector<SimEliteSquare::Step>, std::string> parse_press_script(std::string_view text);

}  // namespace tandrel::ble::sim
