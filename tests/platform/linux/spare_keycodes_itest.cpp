#include "platform/linux/spare_keycodes.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Clock = SpareKeycodes::Clock;
using std::chrono::milliseconds;

TEST(SpareKeycodes, LeastRecentlyUsedFirstNeverRebindingTooSoonThenSettling) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  const int settle = static_cast<int>(std::chrono::duration_cast<milliseconds>(SpareKeycodes::kSettle).count());
  SpareKeycodes pool({10, 11, 12});

  struct Step {
    int now_ms;
    uint32_t keysym;
    uint8_t keycode;
    bool binds;
    int ready_ms;
  };
  const Step steps[] = {
      {0, 'a', 10, true, 0},    {1, 'b', 11, true, 1},  {2, 'a', 10, false, 2},  // still bound: reused as it is
      {3, 'c', 12, true, 3},    {4, 'd', 11, true, 41},  // least recently used, but not before 40 ms after its last use
      {41, 'e', 10, true, 42},                           // 'a' was used at 2 ms
      {45, 'd', 11, false, 45},
  };
  for (const auto& s : steps) {
    auto lease = pool.lease(s.keysym, at(s.now_ms));
    ASSERT_TRUE(lease) << s.now_ms;
    EXPECT_EQ(lease->keycode, s.keycode) << s.now_ms;
    EXPECT_EQ(lease->needs_binding, s.binds) << s.now_ms;
    EXPECT_EQ(lease->ready_at, at(s.ready_ms)) << s.now_ms;
  }

  EXPECT_EQ(pool.next_settle(), at(3 + settle));
  EXPECT_EQ(pool.take_settled(at(2 + settle)), std::vector<uint8_t>{});
  EXPECT_EQ(pool.take_settled(at(3 + settle)), std::vector<uint8_t>{12});
  EXPECT_EQ(pool.next_settle(), at(42 + settle));
  EXPECT_EQ(pool.take_settled(at(100 + settle)), (std::vector<uint8_t>{10, 11}));
  EXPECT_EQ(pool.next_settle(), std::nullopt);

  // A given-back binding is gone: typing 'c' again binds anew.
  auto again = pool.lease('c', at(200 + settle));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->needs_binding);
  EXPECT_EQ(again->keycode, 12);
  EXPECT_EQ(pool.next_settle(), at(200 + 2 * settle));

  EXPECT_TRUE(pool.contains(11));
  EXPECT_FALSE(pool.contains(13));
  EXPECT_EQ(SpareKeycodes({}).lease('a', t0), std::nullopt);
}

TEST(SpareKeycodes, ABindingANewKeymapDroppedIsMadeAgainNotTooSoonAndAFilledKeycodeIsNeverLent) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  SpareKeycodes pool({10, 11});
  ASSERT_TRUE(pool.lease('a', at(0)));
  ASSERT_TRUE(pool.lease('b', at(1)));
  EXPECT_EQ(pool.bindings(), (std::vector<std::pair<uint8_t, uint32_t>>{{10, 'a'}, {11, 'b'}}));

  // Dropped: 'a' binds again, on the keycode least recently used, and only
  // once its last use is 40 ms past.
  pool.forget(10);
  pool.remove(11);
  EXPECT_FALSE(pool.contains(11));
  auto again = pool.lease('a', at(5));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->needs_binding);
  EXPECT_EQ(again->keycode, 10);
  EXPECT_EQ(again->ready_at, at(40));
  EXPECT_EQ(pool.bindings(), (std::vector<std::pair<uint8_t, uint32_t>>{{10, 'a'}}));
  EXPECT_EQ(pool.lease('c', at(100))->keycode, 10);

  pool.remove(10);
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(pool.lease('a', at(200)), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
