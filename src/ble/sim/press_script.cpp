/*
 * Parses the step file into ScriptStep values and plays them on a SimWorld. Parsing stops at the
 * first bad line with an error that names the line. Playing sleeps on the given clock before each
 * step, so the delays add up from step to step.
 */
#include "ble/sim/press_script.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "log/log.hpp"

namespace tandrel::ble::sim {

namespace {

constexpr std::uint64_t kLongestPauseMs = 24ULL * 60 * 60 * 1000;
constexpr auto kTarget = "tandrel_app_lib::ble::sim";
constexpr std::string_view kDevices[] = {"square", "trainer", "zwift"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "drop <device>" or "return <device>"; nothing when the rest is no link step.
std::optional<std::pair<ScriptStep::Kind, std::string_view>> link_step(std::string_view rest) {
  const auto gap = rest.find_first_of(" \t");
  const auto word = rest.substr(0, gap);
  if (word != "drop" && word != "return") return std::nullopt;
  // A link word with no device leaves the device empty, and the caller then rejects it as unknown.
  const auto device = gap == std::string_view::npos ? std::string_view{} : trim(rest.substr(gap));
  return std::pair{word == "drop" ? ScriptStep::Kind::Drop : ScriptStep::Kind::Return, device};
}

std::shared_ptr<SimPeripheral> device_of(const SimWorld& world, std::string_view name) {
  if (name == "square") return world.square;
  if (name == "trainer") return world.ftms_trainer;
  // Any other name means the zwift trainer; parse_press_script has already limited names to the
  // three in kDevices.
  return world.zwift_trainer;
}

}  // namespace

std::expected<std::vector<ScriptStep>, std::string> parse_press_script(std::string_view text) {
  std::vector<ScriptStep> steps;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Every line is counted, blank and comment lines too, so the numbers in errors match the file.
    ++number;
    if (line.empty() || line.front() == '#') continue;

    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos)
      return std::unexpected(fmt::format("line {}: expected a delay and a mask", number));
    const auto delay_text = line.substr(0, gap);
    auto rest = trim(line.substr(gap));

    std::uint64_t delay = 0;
    const auto d = std::from_chars(delay_text.data(), delay_text.data() + delay_text.size(), delay);
    // The whole first word must be decimal digits and at most one day, 86400000.
    if (d.ec != std::errc{} || d.ptr != delay_text.data() + delay_text.size() || delay > kLongestPauseMs) {
      return std::unexpected(fmt::format("line {}: bad delay in milliseconds", number));
    }
    const auto after = std::chrono::milliseconds(delay);

    if (const auto link = link_step(rest)) {
      if (std::find(std::begin(kDevices), std::end(kDevices), link->second) == std::end(kDevices)) {
        return std::unexpected(fmt::format("line {}: unknown device (square, trainer or zwift)", number));
      }
      steps.push_back({after, link->first, 0, std::string(link->second)});
      continue;
    }

    // from_chars accepts no 0x prefix, so it is removed here: "250 0x0002" becomes a Press of mask
    // 2 after 250 ms, while a bare "0x" leaves nothing and fails.
    if (rest.starts_with("0x") || rest.starts_with("0X")) rest.remove_prefix(2);
    std::uint32_t mask = 0;
    const auto m = std::from_chars(rest.data(), rest.data() + rest.size(), mask, 16);
    // The length limit refuses nine or more digits even when leading zeros would keep the value
    // within 32 bits.
    if (rest.empty() || rest.size() > 8 || m.ec != std::errc{} || m.ptr != rest.data() + rest.size()) {
      return std::unexpected(fmt::format("line {}: bad button mask (up to 8 hexadecimal digits)", number));
    }
    steps.push_back({after, ScriptStep::Kind::Press, mask, {}});
  }
  return steps;
}

// Coroutine parameters taken by value are copied into the frame, so the world and the script stay
// alive across every sleep.
runtime::Task<void> play_press_script(SimWorld world, std::vector<ScriptStep> script,
                                      std::shared_ptr<runtime::Clock> clock) {
  for (const auto& step : script) {
    // Each delay counts from the end of the previous step, not from the start of the script.
    co_await clock->sleep(step.after);
    switch (step.kind) {
      case ScriptStep::Kind::Press:
        world.square->press(step.mask);
        break;
      case ScriptStep::Kind::Drop: {
        const auto device = device_of(world, step.device);
        // The device is marked out of reach before its link drops, so it is already unreachable
        // when the drop takes effect.
        device->set_reachable(false);
        device->drop_link();
        LOG_INFO(kTarget, "Simulated {} dropped its link and is out of reach", step.device);
        break;
      }
      case ScriptStep::Kind::Return:
        device_of(world, step.device)->set_reachable(true);
        LOG_INFO(kTarget, "Simulated {} is in reach again", step.device);
        break;
    }
  }
}

}  // namespace tandrel::ble::sim
