#include "platform/linux/window_shape.h"

#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

// A page that never reports (one still loading, or one without the
// bridge's report) is shown after this long all the same.
constexpr guint kRevealWithoutReportMs = 250;

CairoRegion outline_region(const PageOutline& outline) {
  CairoRegion region(cairo_region_create());
  for (const PixelSpan& row : outline_pixels(outline)) {
    cairo_rectangle_int_t r{row.left, row.y, row.right - row.left, 1};
    cairo_region_union_rectangle(region.get(), &r);
  }
  return region;
}

}  // namespace

WindowShape::WindowShape(GtkWidget* window) : window_(window), screen_(gtk_widget_get_screen(window)) {
  composited_handler_ = g_signal_connect_swapped(screen_, "composited-changed",
                                                 G_CALLBACK(+[](WindowShape* self) { self->apply(); }), this);
}

WindowShape::~WindowShape() {
  g_signal_handler_disconnect(screen_, composited_handler_);
  if (reveal_timer_) g_source_remove(reveal_timer_);
}

void WindowShape::conceal() {
  concealed_ = true;
  if (reveal_timer_) g_source_remove(reveal_timer_);
  reveal_timer_ = g_timeout_add(
      kRevealWithoutReportMs,
      +[](gpointer self) -> gboolean {
        static_cast<WindowShape*>(self)->reveal_timer_ = 0;
        static_cast<WindowShape*>(self)->reveal();
        return G_SOURCE_REMOVE;
      },
      this);
  apply();
}

void WindowShape::set_outline(std::optional<PageOutline> outline) {
  outline_ = outline;
  if (outline) last_drawn_ = outline;
  reveal();
}

void WindowShape::reveal() {
  if (reveal_timer_) {
    g_source_remove(reveal_timer_);
    reveal_timer_ = 0;
  }
  concealed_ = false;
  apply();
}

void WindowShape::apply() {
  CairoRegion shape;  // none: the whole window
  if (!concealed_ && outline_ && !gdk_screen_is_composited(screen_)) {
    shape = outline_region(*outline_);
  } else if (concealed_ || !gdk_screen_is_composited(screen_)) {
    // Not quite nothing: WebKit stops drawing a page whose window is wholly
    // hidden, so one pixel stays, amid what the page drew last (where it
    // will most likely draw again), or else in the middle.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    cairo_rectangle_int_t dot{width / 2, height / 2, 1, 1};
    if (last_drawn_) {
      dot.x = static_cast<int>(last_drawn_->x + last_drawn_->width / 2);
      dot.y = static_cast<int>(last_drawn_->y + last_drawn_->height / 2);
    }
    shape.reset(cairo_region_create_rectangle(&dot));
  }
  gtk_widget_shape_combine_region(window_, shape.get());
}

}  // namespace tavik::platform
