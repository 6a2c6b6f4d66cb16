/*
 * Formats stack traces with libbacktrace, either into a std::string or into a FixedText, through
 * one frame callback templated on the output. One backtrace_state is created lazily under
 * call_once and published through an atomic. The signal-safe path only reads that atomic, so it
 * writes nothing if no state was made earlier. Each frame becomes one line, and the walk stops
 * after kMaxFrames lines.
 */
#include "log/stack_trace.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace tandrel::log {
namespace {

// on_frame returns 1 once 256 lines are written, which stops backtrace_full.
constexpr int kMaxFrames = 256;

// Atomic so that a signal handler can read it without going through the once_flag.
std::atomic<backtrace_state*> state{nullptr};

// Errors are dropped; the trace holds whatever frames were reported.
void ignore_error(void*, const char*, int) {}

backtrace_state* get_state() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Threaded: any thread may fault at the same time as another.
    state.store(backtrace_create_state(nullptr, 1, ignore_error, nullptr), std::memory_order_release);
  });
  return state.load(std::memory_order_acquire);
}

template <typename Out>
struct Frames {
  Out* out;
  // False on the signal-safe path, which must not allocate.
  bool demangle;
  int index = 0;
};

struct StringOut {
  std::string& text;
  void append(std::string_view s) { text.append(s); }
  void append_number(std::uint64_t value, unsigned base, int min_digits) {
    char buffer[64];
    // Digits are formatted into a stack buffer first, then appended to the string.
    FixedText fixed(buffer, sizeof buffer);
    fixed.append_number(value, base, min_digits);
    text.append(fixed.view());
  }
};

template <typename Out>
int on_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames<Out>*>(data);
  // The unwinder marks the end of the stack with an all-ones address.
  if (pc == 0 || pc == ~std::uintptr_t{0}) return 0;
  Out& out = *frames.out;
  out.append("  #");
  out.append_number(static_cast<std::uint64_t>(frames.index), 10, 1);
  out.append(" 0x");
  // min_digits 16 pads the address to full width, e.g. 0x000055d0c0a1b2c4.
  out.append_number(pc, 16, 16);
  out.append(" in ");
  if (function == nullptr) {
    out.append("??");
  } else if (frames.demangle) {
    int status = 0;
    // The demangled name is malloc'd and freed below. On a non-zero status, the raw name is
    // printed instead.
    char* readable = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    out.append(status == 0 && readable != nullptr ? readable : function);
    std::free(readable);
  } else {
    out.append(function);
  }
  if (file != nullptr) {
    out.append(" at ");
    out.append(file);
    out.append(":");
    out.append_number(static_cast<std::uint64_t>(line), 10, 1);
  }
  out.append("\n");
  // Skipped end-of-stack entries return before this line, so they do not advance the index.
  return ++frames.index >= kMaxFrames ? 1 : 0;
}

}  // namespace

void make_stack_trace_state() { get_state(); }

std::string capture_stack_trace(int skip) {
  std::string text;
  auto* s = get_state();
  if (s == nullptr) return text;
  StringOut out{text};
  Frames<StringOut> frames{&out, true};
  // skip + 1 also leaves out this function's own frame; skip 0 starts at its caller.
  backtrace_full(s, skip + 1, on_frame<StringOut>, ignore_error, &frames);
  return text;
}

void append_stack_trace_signal_safe(FixedText& out, int skip) {
  // Only a state made earlier: creating one now would allocate.
  auto* s = state.load(std::memory_order_acquire);
  // Without a state made earlier, `out` is left untouched.
  if (s == nullptr) return;
  Frames<FixedText> frames{&out, false};
  backtrace_full(s, skip + 1, on_frame<FixedText>, ignore_error, &frames);
}

}  // namespace tandrel::log
