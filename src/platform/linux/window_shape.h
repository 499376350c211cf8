#pragma once
// The X bounding shape of a transparent window, and its hiding. From each
// show until its page has reported what it drew and the web view has drawn
// it (or a short while has passed), nothing of the window shows but one
// pixel (without any, WebKit would not draw): the first frame of a showing
// would otherwise be the last frame of the one before, as the web view
// keeps it while hidden, and WebKit's first frame after a show is drawn
// from the page as it was when hidden. Then over a compositor the whole
// window shows, with the page's own transparency; without one, where the
// page is transparent the desktop would show black, so the window takes
// the page's last outline (none before its first report).
//
// A hide conceals the window at once, but it goes only once its page has
// reported that it draws nothing (or a while has passed): the web view
// then keeps an empty frame, and the next showing over a compositor has
// nothing old to show, so it shows at once, each frame of the page as it
// comes. Follows the screen's compositing as it comes and goes. Main
// thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/page_bridge/page_outline.h"

namespace tavik::platform {

class WindowShape {
 public:
  // `content`: the window's web view; `accelerated`: whether it draws with
  // accelerated compositing always.
  WindowShape(GtkWidget* window, GtkWidget* content, bool accelerated);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // Right before the window is shown; `visible`: whether it is (a hide
  // still under way counts as hidden).
  void before_show(bool visible);
  // In place of hiding the window: `unmap` hides it, once.
  void hide(std::function<void()> unmap);
  // The page's report: what it drew opaque, or nothing.
  void set_outline(std::optional<PageOutline> outline);

 private:
  void conceal();
  void reveal();
  void reveal_after(guint ms);
  void finish_hide(bool blank);
  void apply();

  GtkWidget* window_;
  GtkWidget* content_;
  GdkScreen* screen_;
  bool accelerated_;
  gulong composited_handler_ = 0;
  gulong draw_handler_ = 0;
  guint reveal_timer_ = 0;
  guint unmap_timer_ = 0;
  bool concealed_ = false;
  bool awaiting_drawing_ = false;  // reported: revealed as the web view next draws
  std::function<void()> unmap_;    // a hide under way
  bool blank_ = false;             // hidden once the page drew nothing
  bool drawn_nothing_ = false;     // the page's last report was of nothing
  std::optional<PageOutline> outline_;
  std::optional<PageOutline> last_drawn_;  // the last outline that was not nothing
};

}  // namespace tavik::platform
