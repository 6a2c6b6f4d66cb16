#include "ble/sim/press_script.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace tandrel::ble::sim {

namespace {

constexpr std::uint64_t kLongestPauseMs = 24ULL * 60 * 60 * 1000;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<std::vector<SimEliteSquare::Step>, std::string> parse_press_script(std::string_view text) {
  std::vector<SimEliteSquare::Step> steps;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;

    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos)
      return std::unexpected(fmt::format("line {}: expected a delay and a mask", number));
    const auto delay_text = line.substr(0, gap);
    auto mask_text = trim(line.substr(gap));
    if (mask_text.starts_with("0x") || mask_text.starts_with("0X")) mask_text.remove_prefix(2);

    std::uint64_t delay = 0;
    const auto d = std::from_chars(delay_text.data(), delay_text.data() + delay_text.size(), delay);
    if (d.ec != std::errc{} || d.ptr != delay_text.data() + delay_text.size() || delay > kLongestPauseMs) {
      return std::unexpected(fmt::format("line {}: bad delay in milliseconds", number));
    }
    std::uint32_t mask = 0;
    const auto m = std::from_chars(mask_text.data(), mask_text.data() + mask_text.size(), mask, 16);
    if (mask_text.empty() || mask_text.size() > 8 || m.ec != std::errc{} ||
        m.ptr != mask_text.data() + mask_text.size()) {
      return std::unexpected(fmt::format("line {}: bad button mask (up to 8 hexadecimal digits)", number));
    }
    steps.push_back({std::chrono::milliseconds(delay), mask});
  }
  return steps;
}

}  // namespace tandrel::ble::sim
