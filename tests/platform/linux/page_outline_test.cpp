// The outline a page reports for a transparent window: what is taken, what
// is refused, and the pixels of the shape it gives.

#include "platform/page_bridge/page_outline.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

TEST(PageOutline, TakesAnOutlineOrNothingAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    std::optional<PageOutline> outline;
  };
  const Case taken[] = {
      {"null", std::nullopt},
      {R"({"x":155.3,"y":24,"width":169.4,"height":48,"radius":999})", PageOutline{155.3, 24, 169.4, 48, 24}},
      {R"({"radius":0,"height":10,"width":4,"y":0,"x":-2})", PageOutline{-2, 0, 4, 10, 0}},
      {R"({"x":0,"y":0,"width":0,"height":0,"radius":5})", PageOutline{0, 0, 0, 0, 0}},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.text);
    auto outline = decode_outline_message(c.text);
    ASSERT_TRUE(outline) << outline.error();
    EXPECT_EQ(*outline, c.outline);
  }
  const std::string_view refused[] = {
      "",
      "[1,2,3,4,5]",
      R"("box")",
      R"({"x":0,"y":0,"width":10,"height":10})",
      R"({"x":0,"y":0,"width":"10","height":10,"radius":0})",
      R"({"x":0,"y":0,"width":-1,"height":10,"radius":0})",
      R"({"x":0,"y":0,"width":10,"height":10,"radius":-1})",
      R"({"x":1e999,"y":0,"width":10,"height":10,"radius":0})",
  };
  for (auto text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_outline_message(text));
  }
}

TEST(PageOutline, PixelsAreThoseWhoseCentresLieInside) {
  struct Case {
    const char* what;
    PageOutline outline;
    std::vector<PixelSpan> rows;
  };
  const Case cases[] = {
      {"a square", {1, 2, 3, 2, 0}, {{2, 1, 4}, {3, 1, 4}}},
      {"a centre on the left or top edge is in, one on the right or bottom is out", {0.5, 0.5, 2, 1, 0}, {{0, 0, 2}}},
      {"nothing", {3, 3, 0, 0, 0}, {}},
      {"too thin to hold a centre", {0.1, 0, 0.3, 4, 0}, {}},
      // A circle of radius 4: each row as wide as the circle where it
      // crosses the row's middle.
      {"a round pill end",
       {0, 0, 8, 8, 4},
       {{0, 2, 6}, {1, 1, 7}, {2, 0, 8}, {3, 0, 8}, {4, 0, 8}, {5, 0, 8}, {6, 1, 7}, {7, 2, 6}}},
      {"a pill", {10, 0, 20, 4, 2}, {{0, 11, 29}, {1, 10, 30}, {2, 10, 30}, {3, 11, 29}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outline_pixels(c.outline, 100, 100), c.rows);
  }
}

// Only the page sends the outline, but whatever size it says, the shape is
// the window's at most: no row or column outside it, nothing cast beyond int,
// and no work for rows the window does not have.
TEST(PageOutline, AnOutlineIsBoundedByTheWindow) {
  struct Case {
    const char* what;
    std::string_view text;
    std::vector<PixelSpan> rows;  // in a window 4 wide and 3 high
    PixelSpan middle;
  };
  const std::vector<PixelSpan> whole{{0, 0, 4}, {1, 0, 4}, {2, 0, 4}};
  const Case cases[] = {
      {"inside", R"({"x":1,"y":1,"width":2,"height":1,"radius":0})", {{1, 1, 3}}, {1, 2, 3}},
      {"over the edges", R"({"x":-2,"y":-5,"width":5,"height":7,"radius":0})", {{0, 0, 3}, {1, 0, 3}}, {0, 0, 1}},
      {"a height of 1e9", R"({"x":0,"y":0,"width":4,"height":1e9,"radius":0})", whole, {2, 2, 3}},
      {"sizes beyond int", R"({"x":-1e12,"y":-1e12,"width":1e13,"height":1e13,"radius":0})", whole, {2, 3, 4}},
      {"a huge round outline whose corner passes the window by",
       R"({"x":-1e300,"y":-1e300,"width":1e301,"height":1e301,"radius":1e301})",
       {},
       {2, 3, 4}},
      {"sizes whose squares are infinite",
       R"({"x":-1e300,"y":-1e300,"width":1e308,"height":1e308,"radius":2e300})",
       whole,
       {2, 3, 4}},
      {"far to the right", R"({"x":1e12,"y":0,"width":5,"height":3,"radius":0})", {}, {1, 3, 4}},
      {"far below", R"({"x":0,"y":1e15,"width":4,"height":1e15,"radius":2})", {}, {2, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outline = decode_outline_message(c.text);
    ASSERT_TRUE(outline) << outline.error();
    ASSERT_TRUE(outline->has_value());
    EXPECT_EQ(outline_pixels(**outline, 4, 3), c.rows);
    EXPECT_EQ(outline_middle(**outline, 4, 3), c.middle);
  }
  EXPECT_EQ(outline_pixels(PageOutline{0, 0, 10, 10, 0}, 0, 0), std::vector<PixelSpan>{}) << "a window not sized yet";
}

}  // namespace
}  // namespace tavik::platform
