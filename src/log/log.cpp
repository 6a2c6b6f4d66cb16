/*
 * Holds the current sink as an atomic pointer read by every record: install_sink publishes a new
 * sink and sets the global level ceiling from it, while dispatch, target checks and flush go to
 * whichever sink is current and do nothing before the first install. Sinks are never removed from
 * the list, so a pointer a thread has just loaded stays valid after another sink replaces it.
 */
#include "log/log.hpp"

#include <mutex>
#include <vector>

#include "log/log_sink.hpp"

namespace tandrel::log {
namespace {

std::atomic<const Sink*> current{nullptr};

// Every sink ever installed, kept until the process ends.
std::mutex& sinks_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::unique_ptr<Sink>>& sinks() {
  // Allocated with new and never deleted, so the sinks are not destroyed at exit while other
  // threads may still log.
  static auto* all = new std::vector<std::unique_ptr<Sink>>();
  return *all;
}

}  // namespace

void install_sink(std::unique_ptr<Sink> sink) {
  std::lock_guard lock(sinks_mutex());
  const Sink* raw = sink.get();
  sinks().push_back(std::move(sink));
  current.store(raw, std::memory_order_release);
  detail::max_level.store(static_cast<int>(raw->max_level()), std::memory_order_relaxed);
}

void flush(std::chrono::milliseconds max) {
  if (const Sink* sink = current.load(std::memory_order_acquire)) sink->flush(max);
}

namespace detail {

// Nothing is logged before the outputs are installed.
std::atomic<int> max_level{static_cast<int>(Level::Off)};

bool target_enabled(Level level, std::string_view target) {
  const Sink* sink = current.load(std::memory_order_acquire);
  return sink != nullptr && sink->enabled(level, target);
}

void vdispatch(Level level, std::string_view target, fmt::string_view format, fmt::format_args args) {
  if (const Sink* sink = current.load(std::memory_order_acquire)) sink->write(level, target, format, args);
}

void dispatch(Level level, std::string_view target, std::string message, const char*, int) {
  // Passes message as the argument of "{}", so braces inside it are printed rather than read as a
  // format.
  vdispatch(level, target, "{}", fmt::make_format_args(message));
}

}  // namespace detail
}  // namespace tandrel::log
