/*
 * crash_report_text fills a growing std::string through the shared append template, while
 * FixedText offers the same append interface over a caller's buffer and truncates without
 * allocating.
 */
#include "log/crash_report.hpp"

#include <cstring>

namespace tandrel::log {

std::string crash_report_text(std::string_view time, std::string_view message, std::string_view location,
                              std::string_view backtrace) {
  std::string text;
  append_crash_report(text, time, message, location, backtrace);
  return text;
}

void FixedText::append(std::string_view text) {
  // Copies only what fits, so size_ never passes capacity_ and the rest of text is dropped.
  std::size_t n = text.size() < capacity_ - size_ ? text.size() : capacity_ - size_;
  std::memcpy(data_ + size_, text.data(), n);
  size_ += n;
}

void FixedText::append_number(std::uint64_t value, unsigned base, int min_digits) {
  char digits[64];
  int count = 0;
  do {
    // Digits come out least significant first and are reversed below: 255 in base 16 with
    // min_digits 4 gives "ff", padded to "ff00", written as "00ff".
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0 && count < 64);
  while (count < min_digits && count < 64) digits[count++] = '0';
  char out[64];
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  append(std::string_view(out, static_cast<std::size_t>(count)));
}

}  // namespace tandrel::log
