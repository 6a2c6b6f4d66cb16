/*
 * Tests the bounded channel: senders are copyable handles, recv yields nullopt once the channel
 * has ended, try_send reports failures by message, and send waits for room. Two tests run on a
 * four-thread Runtime and check that each producer's sequence arrives exactly once and in order.
 * The rest use a Schedule to pin down when parked senders wake, that closing or dropping an end
 * drains the buffer first, and that a recv or send lost in a || race neither takes nor enqueues an
 * item.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/support/schedule.hpp"

namespace tandrel::runtime {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::Schedule;

// Tags each item with its producer and its position in that producer's stream, so the consumer can
// check order per producer.
struct Item {
  int producer;
  int sequence;
};

TEST(Channel, FourProducersOneConsumerDeliverEveryItemOnceInProducerOrder) {
  constexpr int kProducers = 4;
  constexpr int kItems = 5'000;
  Runtime runtime(4);
  auto [tx, rx] = channel<Item>(8);
  for (int p = 0; p < kProducers; ++p) {
    spawn(runtime.executor(), [](Sender<Item> tx, int producer) -> Task<void> {
      for (int i = 0; i < kItems; ++i) {
        auto sent = co_await tx.send(Item{producer, i});
        if (!sent) co_return;
      }
    }(tx, p));
  }
  tx = Sender<Item>();  // the channel ends when the producers are done
  auto next = block_on(runtime, [](Receiver<Item> rx) -> Task<std::vector<int>> {
    std::vector<int> next(kProducers, 0);
    // recv returns an empty optional only after every sender copy is gone and the buffer is
    // drained, which ends the loop.
    while (auto item = co_await rx.recv()) {
      // Returning early leaves that producer's counter short of kItems, so the final comparison
      // catches it without extra asserts.
      if (item->sequence != next[item->producer]) co_return next;  // out of order or repeated
      ++next[item->producer];
    }
    co_return next;
  }(std::move(rx)));
  EXPECT_EQ(next, std::vector<int>(kProducers, kItems));
}

// Two channels raced with `||` on a busy runtime: every cancelled recv must leave its item for the
// next round.
TEST(Channel, RacingTwoReceiversLosesNothing) {
  constexpr int kItems = 5'000;
  Runtime runtime(4);
  auto [tx_a, rx_a] = channel<int>(4);
  auto [tx_b, rx_b] = channel<int>(4);
  for (auto* tx : {&tx_a, &tx_b}) {
    spawn(runtime.executor(), [](Sender<int> tx) -> Task<void> {
      for (int i = 0; i < kItems; ++i) co_await tx.send(i);
    }(std::move(*tx)));
  }
  auto received = block_on(runtime, [](Receiver<int> a, Receiver<int> b) -> Task<std::vector<int>> {
    std::vector<int> next{0, 0};
    bool a_open = true;
    bool b_open = true;
    while (a_open && b_open) {
      // The losing recv is cancelled by ||. If it had consumed an item, that channel's next value
      // would be skipped and the check below would stop early.
      auto got = co_await (a.recv() || b.recv());
      const std::size_t from = got.index();
      auto item = from == 0 ? std::get<0>(got) : std::get<1>(got);
      if (!item) {
        (from == 0 ? a_open : b_open) = false;
        continue;
      }
      if (*item != next[from]) co_return next;
      ++next[from];
    }
    Receiver<int>& rest = a_open ? a : b;
    auto& n = next[a_open ? 0 : 1];
    while (auto item = co_await rest.recv()) {
      if (*item != n) co_return next;
      ++n;
    }
    co_return next;
  }(std::move(rx_a), std::move(rx_b)));
  EXPECT_EQ(received, (std::vector<int>{kItems, kItems}));
}

TEST(Channel, EndingDeliversBufferedItemsFirst) {
  struct Case {
    std::string name;
    bool close_receiver;  // else: drop every sender
  };
  for (const Case& c : {Case{"receiver closed", true}, Case{"every sender gone", false}}) {
    SCOPED_TRACE(c.name);
    Schedule schedule;
    auto [tx, rx] = channel<int>(4);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(tx.try_send(i));
    if (c.close_receiver) {
      // Closing from the receiving side refuses new sends but keeps the three buffered items.
      rx.close();
      auto refused = tx.try_send(4);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "channel closed");
    } else {
      // Replacing the only sender with an empty one ends the channel from the sending side.
      tx = Sender<int>();
    }
    std::vector<std::optional<int>> got;
    schedule.spawn([](Receiver<int>& rx, std::vector<std::optional<int>>& got) -> Task<void> {
      // Four recvs against three buffered items: the fourth shows that the end is reported only
      // after the buffer is drained.
      for (int i = 0; i < 4; ++i) got.push_back(co_await rx.recv());
    }(rx, got));
    schedule.poll();
    EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2, 3, std::nullopt}));
  }
}

TEST(Channel, TrySendReportsFullAndClosedInItsOwnWords) {
  struct Case {
    std::string name;
    int buffered;
    bool close;
    bool drop_receiver;
    std::string error;
  };
  // Capacity is 2 in every case: one buffered item leaves room and two fill it. Closing the
  // receiver and dropping it give the same closed message.
  const Case cases[] = {
      {"room left", 1, false, false, ""},
      {"full", 2, false, false, "no available capacity"},
      {"receiver closed", 0, true, false, "channel closed"},
      {"receiver dropped", 0, false, true, "channel closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = channel<int>(2);
    for (int i = 0; i < c.buffered; ++i) ASSERT_TRUE(tx.try_send(i));
    if (c.close) rx.close();
    if (c.drop_receiver) rx = Receiver<int>();
    auto sent = tx.try_send(99);
    // Success maps to an empty string, so one comparison covers all four cases.
    EXPECT_EQ(sent ? std::string() : std::string(sent.error().message()), c.error);
  }
}

TEST(Channel, ReceiverGoingAwayWakesWaitingSendersWithClosed) {
  Schedule schedule;
  auto [tx, rx] = channel<int>(1);
  // The single slot is filled first, so both spawned sends must park.
  ASSERT_TRUE(tx.try_send(0));
  std::vector<std::string> outcomes;
  for (int i = 0; i < 2; ++i) {
    schedule.spawn([](Sender<int> tx, std::vector<std::string>& outcomes) -> Task<void> {
      auto sent = co_await tx.send(1);
      outcomes.push_back(sent ? "sent" : sent.error());
    }(tx, outcomes));
  }
  schedule.poll();
  EXPECT_TRUE(outcomes.empty());
  rx = Receiver<int>();
  schedule.poll();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"channel closed", "channel closed"}));
  // A send started after the receiver is gone fails without parking, and block_on returns its
  // error.
  auto late = block_on(schedule.context(), tx.send(2));
  EXPECT_EQ(late.error(), "channel closed");
}

// The receiver races recv() with a token. Cancelling it, before or after an item arrived for it,
// must leave the item in the channel.
TEST(Channel, CancelledRecvLeavesTheItemQueued) {
  struct Case {
    const char* what;
    bool item_handed_over;  // the item reaches the parked recv after the cancel, before either side resumed
  };
  for (const auto& c : {Case{"cancelled while parked, item sent after the race ended", false},
                        Case{"cancelled, then the item handed to the losing recv before it resumed", true}}) {
    SCOPED_TRACE(c.what);
    Schedule schedule;
    auto [tx, rx] = channel<int>(4);
    CancellationToken token;
    std::string outcome;
    schedule.spawn([](Receiver<int>& rx, CancellationToken token, std::string& outcome) -> Task<void> {
      auto won = co_await (rx.recv() || token.cancelled());
      outcome = won.index() == 0 ? "received" : "cancelled";
    }(rx, token, outcome));
    schedule.poll();
    token.cancel();
    // In the first case a poll settles the race before the item exists. In the second, the item is
    // sent while the race is still unsettled, so it can reach the recv that is about to lose.
    // Either way the item must stay queued.
    if (!c.item_handed_over) {
      schedule.poll();
      EXPECT_EQ(outcome, "cancelled");
    }
    ASSERT_TRUE(tx.try_send(7));
    schedule.poll();
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_EQ(rx.try_recv(), 7);
  }
}

// A sender waiting for room races with a token; B waits behind it. Cancelling A, before or after
// room was promised to it, must enqueue nothing of A's and pass the room to B.
TEST(Channel, CancelledSendEnqueuesNothingAndPassesTheRoomOn) {
  for (bool room_before_cancel : {false, true}) {
    SCOPED_TRACE(room_before_cancel ? "room promised, then cancelled" : "cancelled while parked");
    Schedule schedule;
    auto [tx, rx] = channel<int>(1);
    // The slot is filled so that A parks waiting for room, and B, spawned next, queues behind it.
    ASSERT_TRUE(tx.try_send(0));
    CancellationToken token;
    std::string a_outcome;
    schedule.spawn([](Sender<int> tx, CancellationToken token, std::string& outcome) -> Task<void> {
      auto won = co_await (tx.send(1) || token.cancelled());
      outcome = won.index() == 0 ? "sent" : "cancelled";
    }(tx, token, a_outcome));
    schedule.poll();
    schedule.spawn([](Sender<int> tx) -> Task<void> { co_await tx.send(2); }(tx));
    schedule.poll();
    token.cancel();
    // Skipping this poll leaves the cancel unsettled when try_recv frees the slot, so the room can
    // be promised to A first.
    if (!room_before_cancel) schedule.poll();
    EXPECT_EQ(rx.try_recv(), 0);  // makes room
    schedule.poll();
    EXPECT_EQ(a_outcome, "cancelled");
    EXPECT_EQ(rx.try_recv(), 2);
    // Only B's 2 follows the 0; a 1 here would mean A's cancelled send had enqueued.
    EXPECT_EQ(rx.try_recv(), std::nullopt);
  }
}

}  // namespace
}  // namespace tandrel::runtime
