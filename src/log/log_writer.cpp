#include "log/log_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/log_directory.hpp"
#include "log/log_line.hpp"
#include "util/own_file_writing.hpp"
#include "util/utc_time.hpp"

namespace tandrel::log {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// After a batch the writer polls this long before it parks, so a steady stream of lines costs the
// callers no wake-up system call.
constexpr auto kLinger = std::chrono::milliseconds(1);
// Output is handed to the system in pieces of about this size.
constexpr std::size_t kFlushBytes = 1 << 20;

// Console output waiting for a console that does not read at once; beyond it lines are dropped.
constexpr std::size_t kConsoleBufferBytes = 1 << 20;

std::string dropped_console_note(std::uint64_t dropped) {
  return fmt::format("({} log {} not shown here: the console was not reading; the log file has {})\n", dropped,
                     dropped == 1 ? "line" : "lines", dropped == 1 ? "it" : "them");
}

struct QueuedLine {
  std::string text;
  log::Level level;
};

void write_all(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

struct LogWriter::State {
  fs::path folder;
  util::WallClock clock;
  ConsoleOutput console;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable written;
  std::vector<QueuedLine> queue;
  std::uint64_t accepted = 0;
  std::uint64_t completed = 0;
  bool stopping = false;
  bool parked = false;
  bool finished = false;

  // The console has a thread of its own, so a console that stops reading never holds up the file.
  // Guarded by console_mutex.
  std::mutex console_mutex;
  std::condition_variable console_wake;
  std::condition_variable console_done;
  std::string console_pending;
  std::uint64_t console_dropped = 0;
  bool console_writing = false;
  bool console_stopping = false;
  bool console_finished = false;

  // Owned by the writer thread once it runs.
  int fd = -1;
  system_clock::time_point next_switch{};

  void open_day(system_clock::time_point now) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd = util::open_own_file((folder / daily_log_file_name(now)).c_str(), O_CREAT | O_APPEND);
    next_switch = util::next_utc_midnight(now);
  }

  // Hands a line to the console thread, or drops and counts it when the console is behind.
  void offer_console(const QueuedLine& line) {
    std::string text;
    for (auto piece : console_pieces(line.text, line.level, console.colour)) text += piece;
    {
      std::lock_guard lock(console_mutex);
      if (console_pending.size() + text.size() > kConsoleBufferBytes) {
        ++console_dropped;
        return;
      }
      console_pending += text;
    }
    console_wake.notify_one();
  }

  void write_batch(std::vector<QueuedLine>& batch) {
    std::string to_file;
    auto flush = [&] {
      if (fd >= 0) write_all(fd, to_file);
      to_file.clear();
    };
    for (const auto& line : batch) {
      auto now = clock();
      if (now >= next_switch) {
        flush();
        open_day(now);
      }
      if (console.fd >= 0) offer_console(line);
      to_file += line.text;
      if (to_file.size() >= kFlushBytes) flush();
    }
    flush();
  }

  void run_console() {
    ::pthread_setname_np(::pthread_self(), "log-console");
    std::string data;
    std::unique_lock lock(console_mutex);
    for (;;) {
      console_wake.wait(lock, [&] { return !console_pending.empty() || console_dropped > 0 || console_stopping; });
      if (console_pending.empty() && console_dropped == 0) break;  // stopping, all written
      data.swap(console_pending);
      console_writing = true;
      lock.unlock();
      write_all(console.fd, data);
      data.clear();
      lock.lock();
      console_writing = false;
      // Drops happened while the console was not reading: say so once it has taken the rest.
      if (console_dropped > 0) {
        const auto dropped = std::exchange(console_dropped, 0);
        lock.unlock();
        write_all(console.fd, dropped_console_note(dropped));
        lock.lock();
      }
      console_done.notify_all();
    }
    console_finished = true;
    console_done.notify_all();
  }

  void stop_console() {
    {
      std::lock_guard lock(console_mutex);
      console_stopping = true;
    }
    console_wake.notify_one();
  }

  void run() {
    ::pthread_setname_np(::pthread_self(), "log-writer");
    std::vector<QueuedLine> batch;
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stopping) break;
        wake.wait_for(lock, kLinger, [&] { return !queue.empty() || stopping; });
        if (queue.empty() && !stopping) {
          parked = true;
          wake.wait(lock, [&] { return !queue.empty() || stopping; });
          parked = false;
        }
        continue;
      }
      batch.swap(queue);
      lock.unlock();
      write_batch(batch);
      auto count = batch.size();
      batch.clear();
      lock.lock();
      completed += count;
      written.notify_all();
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    stop_console();
    finished = true;
    written.notify_all();
  }
};

LogWriter::LogWriter(fs::path folder, util::WallClock clock, ConsoleOutput console)
    : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->clock = std::move(clock);
  state_->console = console;
  state_->open_day(state_->clock());
  thread_ = std::thread([state = state_] { state->run(); });
  if (console.fd >= 0) {
    console_thread_ = std::thread([state = state_] { state->run_console(); });
  } else {
    state_->console_finished = true;
  }
}

LogWriter::~LogWriter() {
  stop();
  if (thread_.joinable()) thread_.detach();
  if (console_thread_.joinable()) console_thread_.detach();
}

bool LogWriter::try_push(std::string line, log::Level level) {
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping || state_->queue.size() >= kCapacity) return false;
    state_->queue.push_back({std::move(line), level});
    ++state_->accepted;
    wake = state_->parked;
  }
  if (wake) state_->wake.notify_one();
  return true;
}

bool LogWriter::drain(std::chrono::milliseconds max) {
  const auto deadline = std::chrono::steady_clock::now() + max;
  bool in_file = false;
  {
    std::unique_lock lock(state_->mutex);
    auto target = state_->accepted;
    state_->wake.notify_one();
    in_file = state_->written.wait_until(lock, deadline, [&] {
      return state_->completed >= target || state_->finished;
    }) && state_->completed >= target;
  }
  // Give a reading console the rest of the time to show the same; one that is behind (it has
  // dropped lines) is not waited for.
  std::unique_lock lock(state_->console_mutex);
  state_->console_done.wait_until(lock, deadline, [&] {
    return state_->console_finished || state_->console_dropped > 0 ||
           (state_->console_pending.empty() && !state_->console_writing);
  });
  return in_file;
}

bool LogWriter::stop(std::chrono::milliseconds max) {
  bool finished = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    finished = state_->written.wait_for(lock, max, [&] { return state_->finished; });
  }
  if (finished && thread_.joinable()) thread_.join();
  // The console gets what is left of the time; one that does not read is left behind (its
  // thread ends with the process), the file is complete either way.
  {
    std::unique_lock lock(state_->console_mutex);
    if (!state_->console_done.wait_for(lock, max, [&] { return state_->console_finished; })) return finished;
  }
  if (console_thread_.joinable()) console_thread_.join();
  return finished;
}

}  // namespace tandrel::log
