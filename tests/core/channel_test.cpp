/*
 * Tests the channel<T>() pair: senders can be copied, and the channel disconnects when the last
 * sender copy is released. Dropping the receiver makes send return false. recv drains what is
 * queued and gives nullopt only once the queue is empty and no sender is left, while recv_for can
 * also time out with senders alive.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavik {
namespace {

TEST(Channel, DeliversInOrderFromManySendersAndClosesWithTheLast) {
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread gets its own copy of the sender. Values encode the sender and a sequence number,
    // so 2042 is sender 2, item 42.
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
    });
  }
  // Releasing the main copy means recv ends only when all four thread copies are gone.
  tx.release();
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    int sender = *v / 1000;
    EXPECT_GT(*v % 1000, last[sender]) << "per-sender order";
    last[sender] = *v % 1000;
    ++count;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, QueuedItemsSurviveTheLastSender) {
  auto [tx, rx] = channel<std::string>();
  tx.send("a");
  tx.send("b");
  tx.release();
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(tx.send(1));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, RecvForTimesOutWhileSendersLive) {
  auto [tx, rx] = channel<int>();
  // A timeout while a sender lives gives nullopt without disconnecting, which tells it apart from
  // the end of the channel.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), std::nullopt);
  EXPECT_FALSE(rx.disconnected());
  std::thread late([tx = tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.send(7);
  });
  EXPECT_EQ(rx.recv(), 7);
  late.join();
}

TEST(Channel, AValueSentAsTheLastReceiveTimesOutIsEitherTakenOrRefused) {
  // A sender racing the end of the wait: whatever send accepted must have
  // reached the receiver, or it would be lost with nobody the wiser.
  int accepted_but_lost = 0;
  // Both sides wait about 50 µs, so across 2000 rounds the send often lands right at the close.
  for (int round = 0; round < 2000; ++round) {
    auto [tx, rx] = channel<int>();
    bool accepted = false;
    // The sender is moved in, so this thread holds the channel's only sender.
    std::thread sender([tx = std::move(tx), &accepted] {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      accepted = tx.send(1);
    });
    auto got = rx.recv_for_then_close(std::chrono::microseconds(50));
    sender.join();
    if (accepted && !got) ++accepted_but_lost;
  }
  EXPECT_EQ(accepted_but_lost, 0);
}

}  // namespace
}  // namespace tavik
