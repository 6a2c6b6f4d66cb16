#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/this_coro.hpp>

#include "runtime/block_on.hpp"
#include "runtime/channel.hpp"
#include "runtime/fault.hpp"
#include "runtime/road.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace tandrel::runtime {
namespace {

// Collects faults and restores the default handler when done.
class FaultRecorder {
 public:
  FaultRecorder() {
    set_fault_handler([this](const Fault& fault) {
      {
        std::lock_guard lock(mutex_);
        faults_.push_back(fault);
      }
      ready_.notify_all();
    });
  }
  ~FaultRecorder() { set_fault_handler(nullptr); }
  std::vector<Fault> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::seconds(10), [&] { return faults_.size() >= count; });
    return faults_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Fault> faults_;
};

TEST(Runtime, EveryWorkerRunsTheStartHookBeforeAnyTask) {
  std::mutex mutex;
  std::vector<std::thread::id> started;
  std::vector<bool> task_saw_hook;
  {
    Runtime runtime(3, [&] {
      std::lock_guard lock(mutex);
      started.push_back(std::this_thread::get_id());
    });
    for (int i = 0; i < 12; ++i) {
      block_on(runtime, [&]() -> Task<void> {
        std::lock_guard lock(mutex);
        task_saw_hook.push_back(std::find(started.begin(), started.end(), std::this_thread::get_id()) != started.end());
        co_return;
      }());
    }
  }
  EXPECT_EQ(started.size(), 4u) << "three workers and the road";
  EXPECT_EQ(std::count(task_saw_hook.begin(), task_saw_hook.end(), true), 12);
}

TEST(Road, TasksOfThePoolFindOneThreadOfTheirOwnAndAnyOtherContextIsItsOwnRoad) {
  Runtime runtime(3);
  std::thread::id road_thread;
  asio::any_io_executor from_a_task;
  block_on(runtime, [&]() -> Task<void> {
    from_a_task = road_executor(co_await asio::this_coro::executor);  // from inside a task's strand
    co_return;
  }());
  EXPECT_TRUE(from_a_task == runtime.road_executor());
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    block_on(runtime.road_executor(), [&]() -> Task<void> {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      EXPECT_TRUE(runtime.on_worker_thread());
      co_return;
    }());
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));

  asio::io_context single;
  const asio::any_io_executor own = single.get_executor();
  EXPECT_TRUE(road_executor(own) == own);
}

TEST(Spawn, LongLivedTaskRunsItsAfterFaultStepOnlyAfterAReportedFault) {
  FaultRecorder recorder;
  std::atomic<int> after{0};
  std::promise<std::size_t> faults_seen;
  std::promise<void> clean_done;
  {
    Runtime runtime(2);
    spawn(
        runtime.executor(),
        []() -> Task<void> {
          if (std::atomic<bool>{true}) throw std::runtime_error("loop broke");
          co_return;
        }(),
        [&] {
          ++after;
          faults_seen.set_value(recorder.wait_for(1).size());
        });
    spawn(
        runtime.executor(),
        [](std::promise<void>* done) -> Task<void> {
          done->set_value();
          co_return;
        }(&clean_done),
        [&] { after += 100; });
    EXPECT_EQ(faults_seen.get_future().get(), 1u);  // reported before the step ran
    clean_done.get_future().wait();
  }
  EXPECT_EQ(recorder.wait_for(1).at(0).message, "loop broke");
  EXPECT_EQ(after.load(), 1);
}

TEST(Spawn, FaultHandlerGetsMessageAndLocationAndTheRuntimeKeepsRunning) {
  FaultRecorder recorder;
  Runtime runtime(2);
  const int panic_line = __LINE__ + 2;
  spawn(runtime.executor(), []() -> Task<void> {
    panic("gear table is empty");
    co_return;
  }());
  spawn(runtime.executor(), []() -> Task<void> {
    throw std::runtime_error("index out of range");
    co_return;
  }());
  spawn(runtime.executor(), []() -> Task<void> {
    throw 42;
    co_return;
  }());
  auto faults = recorder.wait_for(3);
  ASSERT_EQ(faults.size(), 3u);
  std::sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.message < b.message; });
  EXPECT_EQ(faults[0].message, "gear table is empty");
  EXPECT_EQ(faults[0].location.substr(0, faults[0].location.rfind(':')),
            std::string(__FILE__) + ":" + std::to_string(panic_line));
  EXPECT_EQ(faults[1].message, "index out of range");
  EXPECT_EQ(faults[1].location, "unknown");
  EXPECT_EQ(faults[2].message, "unknown panic");
  EXPECT_EQ(faults[2].location, "unknown");

  EXPECT_EQ(block_on(runtime, []() -> Task<int> { co_return 7; }()), 7);
}

TEST(BlockOn, RethrowsTheTaskException) {
  Runtime runtime(1);
  EXPECT_THROW(block_on(runtime,
                        []() -> Task<void> {
                          panic("start-up failed");
                          co_return;
                        }()),
               Panic);
}

// A task suspended on a channel it owns keeps itself alive; shutting its context down must free
// it, whether the context belongs to a Runtime or is a bare io_context.
Task<void> receive_forever(Receiver<int> rx, Sender<int> keep_open, std::shared_ptr<int> alive) {
  while (auto item = co_await rx.recv()) *alive += *item;
  keep_open = Sender<int>();
}

TEST(Runtime, ShutdownFreesTasksStillWaiting) {
  for (bool bare_context : {false, true}) {
    SCOPED_TRACE(bare_context ? "io_context" : "Runtime");
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    auto [tx, rx] = channel<int>(1);
    if (bare_context) {
      asio::io_context context;
      spawn(context.get_executor(), receive_forever(std::move(rx), tx, std::move(alive)));
      context.poll();
    } else {
      // One worker runs the task until it parks before it runs the task after it.
      Runtime runtime(1);
      spawn(runtime.executor(), receive_forever(std::move(rx), tx, std::move(alive)));
      block_on(runtime, []() -> Task<void> { co_return; }());
    }
    EXPECT_TRUE(watch.expired());
  }
}

// A child spawned from inside a task runs beside its parent: it gets a strand of its own from the
// pool, not one nested in (and so serialised behind) the parent's.
TEST(Spawn, AChildSpawnedFromATaskRunsBesideItsParent) {
  Runtime runtime(3);
  std::promise<std::thread::id> child_ran;
  auto child_thread = child_ran.get_future();
  const bool child_ran_meanwhile = block_on(runtime, [&]() -> Task<bool> {
    const auto executor = co_await asio::this_coro::executor;
    spawn(executor, [](std::promise<std::thread::id>& ran) -> Task<void> {
      ran.set_value(std::this_thread::get_id());
      co_return;
    }(child_ran));
    // The parent keeps its strand busy without suspending; only a child on a strand of its own
    // can run meanwhile.
    co_return child_thread.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }());
  EXPECT_TRUE(child_ran_meanwhile);
}

// Where a helper that a task starts runs: spawn gives it a strand of its own; spawn_on_strand
// keeps it on the task's strand, so the two never run at once and may share a socket.
Task<void> tell_executor(Sender<asio::any_io_executor> tx) {
  const auto mine = co_await asio::this_coro::executor;
  (void)co_await tx.send(mine);
}

TEST(Spawn, AHelperSharesItsTasksStrandOnlyWhenStartedOnIt) {
  using Start = void (*)(asio::any_io_executor, Task<void>);
  const struct {
    const char* name;
    Start start;
    bool shares;
  } cases[] = {{"spawn", &spawn, false}, {"spawn_on_strand", &spawn_on_strand, true}};
  Runtime runtime(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool shares = block_on(runtime, [](Start start) -> Task<bool> {
      const auto executor = co_await asio::this_coro::executor;
      auto [tx, rx] = channel<asio::any_io_executor>(1);
      start(executor, tell_executor(std::move(tx)));
      const auto helper = co_await rx.recv();
      co_return helper && *helper == executor;
    }(c.start));
    EXPECT_EQ(shares, c.shares);
  }
}

// Sound behaviour: on the single-threaded schedule a task parked on a primitive that nothing
// left to run can wake fails the call instead of hanging until the test runner gives up.
TEST(BlockOn, ATaskParkedForEverOnTheTestThreadFailsInsteadOfHanging) {
  asio::io_context context;
  auto [tx, rx] = channel<int>(1);
  EXPECT_THROW(block_on(context, rx.recv()), Panic);
  // A task that can finish still runs to its end.
  EXPECT_EQ(block_on(context, []() -> Task<int> { co_return 5; }()), 5);
  (void)tx;
}

}  // namespace
}  // namespace tandrel::runtime
