/*
 * Checks the shared application state and its slots. It covers what make_app_state holds at start,
 * and that slots start empty and become empty again when their content is taken. It also checks
 * that cancelling a token taken from SharedTrainerCancel reaches a task holding another copy, and
 * that lock_state_then_trainer keeps both locks until its result is dropped. Each coroutine runs
 * to completion through block_on on an asio context.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include <asio/io_context.hpp>

#include "runtime/block_on.hpp"
#include "runtime/spawn.hpp"
#include "state/app_state.hpp"

namespace {

using tandrel::config::AppConfig;
using tandrel::runtime::CancellationToken;
using tandrel::runtime::Task;
using tandrel::state::AppState;
using tandrel::state::ConnectionStatus;
using tandrel::state::Gearbox;
using tandrel::state::Telemetry;

// Runs `task` to completion on a private single-threaded context.
template <class T>
T run(Task<T> task) {
  // A fresh context for each call, so no work spawned by one call survives into the next.
  asio::io_context context;
  return tandrel::runtime::block_on(context, std::move(task));
}

template <class SlotPtr>
bool slot_is_empty(const SlotPtr& slot) {
  // The slot pointer is a coroutine parameter, not a capture. The lambda object is a temporary
  // that is gone before the coroutine finishes, while parameters are copied into the coroutine
  // frame. Dereferencing the guard gives the slot's optional content.
  return run([](SlotPtr s) -> Task<bool> { co_return !(*co_await s->lock()).has_value(); }(slot));
}

TEST(AppStateStart, HoldsTheConfigurationItsGearboxDefaultStatusAndZeroTelemetry) {
  struct Case {
    const char* what;
    AppConfig config;
    std::size_t gears;
  };
  // An empty gear list still gives one gear. A raised min_watts shows that the start power follows
  // the configuration, since the first gear sits at min_watts.
  AppConfig no_gears;
  no_gears.gears.clear();
  no_gears.min_watts = 120;
  AppConfig custom;
  custom.ftp = 310;
  custom.gears = {1.0, 2.0, 3.0};
  const Case cases[] = {{"defaults", AppConfig{}, 24}, {"empty gears", no_gears, 1}, {"custom", custom, 3}};
  for (const auto& c : cases) {
    auto cell = tandrel::state::make_app_state(c.config);
    // Copies the whole state out while the lock is held.
    const AppState state =
        run([](tandrel::state::AppStateCell s) -> Task<AppState> { co_return *co_await s->lock(); }(cell));
    EXPECT_EQ(state.config, c.config) << c.what;
    EXPECT_EQ(state.gearbox.snapshot(), Gearbox::from_config(c.config).snapshot()) << c.what;
    EXPECT_EQ(state.gearbox.total_gears(), c.gears) << c.what;
    EXPECT_EQ(state.gearbox.current_watts(), c.config.min_watts) << c.what;
    EXPECT_EQ(state.connection, ConnectionStatus{}) << c.what;
    EXPECT_EQ(state.telemetry, Telemetry{}) << c.what;
  }
}

TEST(SharedSlots, StartEmpty) {
  EXPECT_TRUE(slot_is_empty(tandrel::runtime::make_slot<std::shared_ptr<tandrel::ble::Adapter>>()));
  EXPECT_TRUE(slot_is_empty(tandrel::runtime::make_slot<std::shared_ptr<tandrel::ble::Trainer>>()));
  EXPECT_TRUE(slot_is_empty(tandrel::runtime::make_slot<std::shared_ptr<tandrel::state::MyWhooshSender>>()));
  EXPECT_TRUE(slot_is_empty(tandrel::runtime::make_slot<CancellationToken>()));
  // A default SharedTrainerCancel already owns an empty slot.
  EXPECT_TRUE(slot_is_empty(tandrel::state::SharedTrainerCancel{}.slot));
  // The state registry tells the two token slots apart by type.
  static_assert(!std::is_same_v<tandrel::state::SharedTrainerCancel, tandrel::state::SquareCancelSlot>);
}

TEST(SharedSlots, TakingTheContentLeavesTheSlotEmpty) {
  tandrel::state::SquareCancelSlot slot = tandrel::runtime::make_slot<CancellationToken>();
  const CancellationToken token;
  const auto taken =
      run([](tandrel::state::SquareCancelSlot s, CancellationToken t) -> Task<std::optional<CancellationToken>> {
        auto guard = co_await s->lock();
        // put and take under one guard: take hands the token back and leaves the slot empty.
        guard.put(t);
        co_return guard.take();
      }(slot, token));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, token);
  EXPECT_TRUE(slot_is_empty(slot));
}

TEST(SharedTrainerCancelSlot, CancellingTheStoredCloneStopsTheTaskHoldingAnotherAndTwiceIsHarmless) {
  tandrel::state::SharedTrainerCancel cancel;
  const CancellationToken loop_token;
  asio::io_context context;
  bool loop_stopped = false;
  // The spawned task waits on loop_token. loop_stopped lives in this test's frame, and the context
  // is only polled while that frame exists.
  tandrel::runtime::spawn(context.get_executor(), [](CancellationToken t, bool& stopped) -> Task<void> {
    co_await t.cancelled();
    stopped = true;
  }(loop_token, loop_stopped));
  tandrel::runtime::block_on(context, [](tandrel::state::SharedTrainerCancel c, CancellationToken t) -> Task<void> {
    (co_await c.slot->lock()).put(t);
  }(cancel, loop_token));
  // A context whose run has returned must be restarted before poll does anything. poll runs only
  // ready handlers, so the waiting task stays suspended until the token is cancelled.
  context.restart();
  context.poll();
  EXPECT_FALSE(loop_stopped);

  // What the disconnect command does: take the clone out of the slot and cancel it, twice over.
  tandrel::runtime::block_on(context, [](tandrel::state::SharedTrainerCancel c) -> Task<void> {
    auto guard = co_await c.slot->lock();
    // take empties the slot and returns an optional; the second cancel must leave the token
    // cancelled and do nothing more.
    const auto token = guard.take();
    token->cancel();
    token->cancel();
  }(cancel));
  context.restart();
  context.poll();
  EXPECT_TRUE(loop_token.is_cancelled());
  EXPECT_TRUE(loop_stopped);
  EXPECT_TRUE(slot_is_empty(cancel.slot));
}

TEST(LockOrder, StateThenTrainerHoldsBothUntilThePairIsDropped) {
  auto state = tandrel::state::make_app_state(AppConfig{});
  auto trainer = tandrel::runtime::make_slot<std::shared_ptr<tandrel::ble::Trainer>>();
  asio::io_context context;
  {
    // While both guards are held, neither lock can be taken again. The ramp started through the
    // state guard changes the shared state itself, which the later try_lock shows once the pair
    // has left scope.
    auto both = tandrel::runtime::block_on(context, tandrel::state::lock_state_then_trainer(state, trainer));
    ASSERT_TRUE(both.state);
    ASSERT_TRUE(both.trainer);
    EXPECT_FALSE(state->try_lock().has_value());
    EXPECT_FALSE(trainer->try_lock().has_value());
    both.state->gearbox.start_ramp(+1);
  }
  auto state_again = state->try_lock();
  ASSERT_TRUE(state_again.has_value());
  EXPECT_TRUE((*state_again)->gearbox.is_ramping());
  EXPECT_TRUE(trainer->try_lock().has_value());
}

}  // namespace
