#pragma once
// The text of crash.log. Built through a plain append interface so the fatal-signal path can write
// it into a fixed buffer without allocating.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::log {

inline constexpr std::string_view kUnknownLocation = "unknown";
inline constexpr std::string_view kUnknownPanic = "unknown panic";

template <typename Out>
void append_crash_report(Out& out, std::string_view time, std::string_view message, std::string_view location,
                         std::string_view backtrace) {
  out.append("Tandrel v" TANDREL_VERSION " crashed at ");
  out.append(time);
  out.append("\n\nPanic: ");
  out.append(message);
  out.append("\nLocation: ");
  out.append(location);
  out.append("\n\nBacktrace:\n");
  out.append(backtrace);
}

std::string crash_report_text(std::string_view time, std::string_view message, std::string_view location,
                              std::string_view backtrace);

// A fixed buffer that keeps what fits and drops the rest.
class FixedText {
 public:
  FixedText(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
  void append(std::string_view text);
  void append_number(std::uint64_t value, unsigned base = 10, int min_digits = 1);
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

}  // namespace tandrel::log
