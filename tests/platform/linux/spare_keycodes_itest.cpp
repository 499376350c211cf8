#include "platform/linux/spare_keycodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::platform {
namespace {

using Clock = SpareKeycodes::Clock;
using Binding = SpareKeycodes::Binding;
using Wanted = SpareKeycodes::Wanted;
using std::chrono::milliseconds;

const Clock::time_point t0{};
Clock::time_point at(int ms) { return t0 + milliseconds(ms); }

void apply(SpareKeycodes& pool, const std::vector<Binding>& plan, Clock::time_point now) {
  for (const auto& b : plan) pool.bound(b, now);
}

TEST(SpareKeycodes, ABatchFillsEveryKeycodeCasedCharactersWholeUncasedInPairsInTheOrderOfNeed) {
  // Upper case letters' keysyms stand for the upper case of a cased
  // character, digits for characters without case.
  struct Row {
    const char* name;
    std::vector<Wanted> wanted;
    std::vector<Binding> expected;
  };
  const Row rows[] = {
      {"one cased character takes one keycode", {{'a', 'A'}}, {{10, {'a', 'A'}}}},
      {"two without case share one keycode", {{'1'}, {'2'}}, {{10, {'1', '2'}}}},
      {"mixed, in the order of need",
       {{'1'}, {'a', 'A'}, {'2'}, {'3'}},
       {{10, {'1', '2'}}, {11, {'a', 'A'}}, {12, {'3', 0}}}},
      {"more than fit: the first ones, up to the capacity",
       {{'a', 'A'}, {'b', 'B'}, {'1'}, {'2'}, {'c', 'C'}, {'3'}},
       {{10, {'a', 'A'}}, {11, {'b', 'B'}}, {12, {'1', '2'}}}},
      {"a cased character that does not fit stops the batch: nothing after it is placed ahead of it",
       {{'a', 'A'}, {'b', 'B'}, {'1'}, {'c', 'C'}, {'2'}},
       {{10, {'a', 'A'}}, {11, {'b', 'B'}}, {12, {'1', 0}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SpareKeycodes pool({10, 11, 12});
    EXPECT_EQ(pool.plan(row.wanted), row.expected);
  }
}

TEST(SpareKeycodes, ALaterBatchKeepsWantedBindingsAndRebindsTheLongestIdleOnlyAfterItsKeysWereRead) {
  SpareKeycodes pool({10, 11, 12});
  apply(pool, pool.plan(std::vector<Wanted>{{'a', 'A'}, {'b', 'B'}, {'c', 'C'}}), at(0));
  EXPECT_EQ(pool.find('a'), 10);
  EXPECT_EQ(pool.find('C'), 12);
  EXPECT_EQ(pool.find('d'), std::nullopt);
  // Everything wanted is bound: no change.
  EXPECT_TRUE(pool.plan(std::vector<Wanted>{{'c', 'C'}, {'a', 'A'}}).empty());

  pool.pressed(10, at(5));
  pool.pressed(12, at(7));
  pool.pressed(11, at(9));
  // 'd' and 'e' are wanted with 'b': the keycodes of 'a' and 'c' go, 'b' stays.
  auto next = pool.plan(std::vector<Wanted>{{'d', 'D'}, {'b', 'B'}, {'e', 'E'}});
  const std::vector<Binding> expected{{10, {'d', 'D'}}, {12, {'e', 'E'}}};
  EXPECT_EQ(next, expected);
  // Their keys are not known to be read: the rebinding waits for the client.
  EXPECT_TRUE(pool.unread(next));
  EXPECT_EQ(pool.last_press(next), at(7));
  pool.all_read();
  EXPECT_FALSE(pool.unread(next));
  EXPECT_EQ(pool.last_press(next), std::nullopt);
  apply(pool, next, at(20));
  EXPECT_EQ(pool.find('b'), 11);
  EXPECT_EQ(pool.find('e'), 12);
  EXPECT_EQ(pool.find('a'), std::nullopt);

  // Only the one wanted first is needed at once: with one keycode to spare it
  // goes onto the longest idle one, here 'b' (pressed at 9 ms, before 'd' and
  // 'e' were bound at 20 ms).
  auto one = pool.plan(std::vector<Wanted>{{'f', 'F'}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].keycode, 11);
}

TEST(SpareKeycodes, BindingsSettleAfterTheirLastUseAndANewKeymapCanTakeKeycodesAway) {
  const int settle = static_cast<int>(std::chrono::duration_cast<milliseconds>(SpareKeycodes::kSettle).count());
  SpareKeycodes pool({10, 11});
  EXPECT_EQ(pool.next_settle(), std::nullopt);
  apply(pool, pool.plan(std::vector<Wanted>{{'a', 'A'}, {'b', 'B'}}), at(0));
  pool.pressed(11, at(100));
  EXPECT_EQ(pool.next_settle(), at(settle));
  EXPECT_TRUE(pool.settling(at(settle - 1)).empty());
  EXPECT_EQ(pool.settling(at(settle)), (std::vector<Binding>{{10, {'a', 'A'}}}));
  EXPECT_EQ(pool.take_settled(at(settle)), std::vector<uint8_t>{10});
  EXPECT_EQ(pool.find('a'), std::nullopt);
  EXPECT_EQ(pool.next_settle(), at(100 + settle));

  // A keymap that dropped 'b' and filled keycode 10: 'b' is bound again, on 11.
  pool.forget(11);
  pool.remove(10);
  EXPECT_FALSE(pool.contains(10));
  EXPECT_EQ(pool.plan(std::vector<Wanted>{{'b', 'B'}}), (std::vector<Binding>{{11, {'b', 'B'}}}));
  pool.remove(11);
  EXPECT_TRUE(pool.empty());
  EXPECT_TRUE(pool.plan(std::vector<Wanted>{{'b', 'B'}}).empty());
}

}  // namespace
}  // namespace tavik::platform
