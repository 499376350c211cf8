// The owners of C handles: a held handle is released exactly once, when its
// owner goes or is reset; an empty owner releases nothing.

#include "platform/linux/owners.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::platform {
namespace {

struct Handle {
  int id;
};

std::vector<int>& released() {
  static std::vector<int> ids;
  return ids;
}

void release_handle(Handle* h) { released().push_back(h->id); }

using HandleOwner = Owned<Handle, release_handle>;

TEST(Owners, ReleaseEachHeldHandleOnceAndNothingElse) {
  released().clear();
  Handle a{1}, b{2}, c{3};
  {
    HandleOwner empty;
    HandleOwner first(&a);
    HandleOwner moved(&b);
    HandleOwner taker(std::move(moved));  // the moved-from owner holds nothing
    first.reset(&c);                      // releases a, then holds c
    EXPECT_EQ(released(), (std::vector<int>{1}));
  }
  // Members go in reverse order: taker (b), then first (c).
  EXPECT_EQ(released(), (std::vector<int>{1, 2, 3}));
}

TEST(Owners, MallocedMemoryIsFreed) {
  // Under the sanitizers a leak or a double free here fails the run.
  Malloced<int> block(static_cast<int*>(std::malloc(sizeof(int))));
  ASSERT_TRUE(block);
  *block = 7;
  block.reset(static_cast<int*>(std::malloc(sizeof(int))));
  Malloced<void> none;
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace tavik::platform
