#include "platform/linux/xembed_tray_icon.h"

#include <cairo-xcb.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/linux/log_targets.h"
#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

// The system tray protocol's opcode for a dock request, and XEmbed's flag
// that asks the embedder to map the window.
constexpr uint32_t kRequestDock = 0;
constexpr uint32_t kXEmbedMapped = 1;
constexpr uint16_t kFirstSize = 24;  // until the tray gives the icon its size
// WM_NORMAL_HINTS flags (ICCCM): PMinSize, PBaseSize.
constexpr uint32_t kMinSizeHint = 1u << 4;
constexpr uint32_t kBaseSizeHint = 1u << 8;

xcb_visualtype_t* find_visual(xcb_screen_t* screen, xcb_visualid_t id, uint8_t* depth) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) {
        *depth = d.data->depth;
        return v.data;
      }
    }
  }
  return nullptr;
}

class XcbTrayIcon : public XEmbedTrayIcon {
 public:
  XcbTrayIcon(xcb_connection_t* connection, int screen_number, GdkPixbuf* icon, GtkWidget* menu, std::string title)
      : connection_(connection),
        icon_(GDK_PIXBUF(g_object_ref(icon))),
        menu_(GTK_WIDGET(g_object_ref_sink(menu))),
        title_(std::move(title)) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
  }

  ~XcbTrayIcon() override {
    if (watch_ != 0) g_source_remove(watch_);
    if (connection_ && !xcb_connection_has_error(connection_.get())) {
      destroy_window();
      xcb_flush(connection_.get());
    }
    // cairo keeps its state for an XCB connection by the connection's
    // address, which the next connection may be given: it goes first.
    if (device_) {
      cairo_device_finish(device_);
      cairo_device_destroy(device_);
    }
  }

  XcbTrayIcon(const XcbTrayIcon&) = delete;
  XcbTrayIcon& operator=(const XcbTrayIcon&) = delete;

  Result<void, std::string> start() {
    if (!screen_) return Err(std::string("the X display has no such screen"));
    selection_ = atom(fmt::format("_NET_SYSTEM_TRAY_S{}", screen_index()));
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    manager_atom_ = atom("MANAGER");
    xembed_info_ = atom("_XEMBED_INFO");
    tray_visual_ = atom("_NET_SYSTEM_TRAY_VISUAL");
    net_wm_name_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    // A new tray manager announces itself on the root window.
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_.get(), screen_->root, XCB_CW_EVENT_MASK, &mask);
    watch_ = g_unix_fd_add(xcb_get_file_descriptor(connection_.get()), G_IO_IN, on_readable, this);
    find_manager();
    pump();
    return {};
  }

  void set_shown(bool shown) override {
    if (shown == shown_ || !connection_) return;
    shown_ = shown;
    if (shown) {
      find_manager();
      dock();
    } else {
      destroy_window();
    }
    pump();
  }

  unsigned long window() const override { return window_; }

 private:
  int screen_index() const {
    int i = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())); it.rem; xcb_screen_next(&it), ++i) {
      if (it.data == screen_) return i;
    }
    return 0;
  }

  xcb_atom_t atom(const std::string& name) {
    Malloced<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_.get(), xcb_intern_atom(connection_.get(), 0, name.size(), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // Who owns the tray selection now; a new owner is watched for its end.
  void find_manager() {
    Malloced<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_.get(), xcb_get_selection_owner(connection_.get(), selection_), nullptr));
    xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    if (owner == manager_) return;
    destroy_window();  // docked, if at all, in a tray that has gone
    manager_ = owner;
    if (owner == XCB_WINDOW_NONE) return;
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked: a manager that ended between the two requests is no manager.
    Malloced<xcb_generic_error_t> error(xcb_request_check(
        connection_.get(), xcb_change_window_attributes_checked(connection_.get(), owner, XCB_CW_EVENT_MASK, &mask)));
    if (error) manager_ = XCB_WINDOW_NONE;
  }

  void dock() {
    if (!shown_ || manager_ == XCB_WINDOW_NONE || window_ != XCB_WINDOW_NONE) return;
    xcb_connection_t* c = connection_.get();
    // The visual the tray asks for (32-bit ARGB for a tray that blends), else
    // the root's with the tray's own background behind the icon.
    xcb_visualid_t visual_id = screen_->root_visual;
    Malloced<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c, xcb_get_property(c, 0, manager_, tray_visual_, XCB_ATOM_VISUALID, 0, 1), nullptr));
    if (prop && prop->format == 32 && xcb_get_property_value_length(prop.get()) >= 4) {
      visual_id = *static_cast<uint32_t*>(xcb_get_property_value(prop.get()));
    }
    uint8_t depth = 0;
    visual_ = find_visual(screen_, visual_id, &depth);
    if (!visual_ || depth != 32) visual_ = find_visual(screen_, screen_->root_visual, &depth);
    argb_ = depth == 32;

    window_ = xcb_generate_id(c);
    width_ = height_ = kFirstSize;
    uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS;
    if (argb_) {
      colormap_ = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, screen_->root, visual_->visual_id);
      uint32_t values[] = {0, 0, events, colormap_};
      xcb_create_window(c, depth, window_, screen_->root, 0, 0, width_, height_, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        visual_->visual_id,
                        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    } else {
      uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, events};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, width_, height_, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_->visual_id, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK,
                        values);
    }
    // The size the icon asks for: GtkSocket-based trays (trayer, xfce4-panel)
    // read the plug's minimum size from its normal hints, and give 1 pixel
    // without one.
    uint32_t hints[18] = {};
    hints[0] = kMinSizeHint | kBaseSizeHint;
    hints[5] = hints[15] = kFirstSize;  // minimum and base width
    hints[6] = hints[16] = kFirstSize;  // minimum and base height
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    uint32_t info[] = {0, kXEmbedMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, xembed_info_, xembed_info_, 32, 2, info);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, net_wm_name_, utf8_, 8, title_.size(), title_.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title_.size(),
                        title_.data());
    // An instance name of its own, told apart from the program's windows.
    constexpr std::string_view wm_class("tavik-tray\0Tavik\0", 17);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(),
                        wm_class.data());

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = manager_;
    request.type = opcode_;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = window_;
    xcb_send_event(c, 0, manager_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(c);
  }

  void destroy_window() {
    if (window_ != XCB_WINDOW_NONE) xcb_destroy_window(connection_.get(), std::exchange(window_, XCB_WINDOW_NONE));
    if (colormap_ != XCB_NONE) xcb_free_colormap(connection_.get(), std::exchange(colormap_, XCB_NONE));
    xcb_flush(connection_.get());
  }

  void draw() {
    if (window_ == XCB_WINDOW_NONE || width_ == 0 || height_ == 0) return;
    xcb_connection_t* c = connection_.get();
    if (!argb_) xcb_clear_area(c, 0, window_, 0, 0, 0, 0);  // the tray's background, through ParentRelative
    cairo_surface_t* surface = cairo_xcb_surface_create(c, window_, visual_, width_, height_);
    if (!device_ && cairo_surface_get_device(surface))
      device_ = cairo_device_reference(cairo_surface_get_device(surface));
    cairo_t* cr = cairo_create(surface);
    if (argb_) {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    double iw = gdk_pixbuf_get_width(icon_.get()), ih = gdk_pixbuf_get_height(icon_.get());
    double scale = std::min(width_ / iw, height_ / ih);
    cairo_translate(cr, (width_ - iw * scale) / 2, (height_ - ih * scale) / 2);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, icon_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    xcb_flush(c);
  }

  void popup(uint8_t button, xcb_timestamp_t time) {
    // The press gave this connection the pointer; the menu's grab, from
    // GDK's connection, fails while it holds it. The round trip makes sure
    // the server has let go before GTK asks.
    xcb_ungrab_pointer(connection_.get(), time);
    Malloced<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, nullptr, nullptr, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<XcbTrayIcon*>(data);
    self->pump();
    if (xcb_connection_has_error(self->connection_.get())) {
      log::warn(kWindowsLog, "the legacy tray icon lost its X connection");
      self->watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Handles every event read so far, including those read while waiting for
  // a reply (which leave nothing on the socket to wake the main loop).
  void pump() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
      Malloced<xcb_generic_event_t> event(raw);
      handle(event.get());
    }
  }

  void handle(xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case 0:
        // A request on a window that went with its tray (drawing, a
        // property): the window's DestroyNotify follows, and is handled.
        break;
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->window == screen_->root && message->type == manager_atom_ &&
            message->data.data32[1] == selection_) {
          find_manager();
          dock();
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if (destroyed->window == window_) {
          // Destroyed with the tray it was docked in (a tray killed without
          // giving its icons back), or by another client.
          window_ = XCB_WINDOW_NONE;
          if (colormap_ != XCB_NONE) xcb_free_colormap(connection_.get(), std::exchange(colormap_, XCB_NONE));
          log::info(kWindowsLog, "the legacy tray icon's window was destroyed; docking again");
          find_manager();
          dock();
        } else if (destroyed->window == manager_ && manager_ != XCB_WINDOW_NONE) {
          manager_ = XCB_WINDOW_NONE;
          destroy_window();
          find_manager();  // one that took over already
          dock();
        }
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (configure->window == window_ && (configure->width != width_ || configure->height != height_)) {
          width_ = configure->width;
          height_ = configure->height;
          draw();
        }
        break;
      }
      case XCB_EXPOSE: {
        auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
        if (expose->window == window_ && expose->count == 0) draw();
        break;
      }
      case XCB_BUTTON_PRESS: {
        auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        if (press->event == window_ && (press->detail == 1 || press->detail == 3)) popup(press->detail, press->time);
        break;
      }
      default: break;
    }
  }

  XcbConnection connection_;
  GObjectRef<GdkPixbuf> icon_;
  GObjectRef<GtkWidget> menu_;
  std::string title_;
  xcb_screen_t* screen_ = nullptr;
  guint watch_ = 0;
  xcb_atom_t selection_ = XCB_ATOM_NONE, opcode_ = XCB_ATOM_NONE, manager_atom_ = XCB_ATOM_NONE;
  xcb_atom_t xembed_info_ = XCB_ATOM_NONE, tray_visual_ = XCB_ATOM_NONE, net_wm_name_ = XCB_ATOM_NONE,
             utf8_ = XCB_ATOM_NONE;
  bool shown_ = false;
  xcb_window_t manager_ = XCB_WINDOW_NONE;  // the tray's selection owner, watched for its end
  xcb_window_t window_ = XCB_WINDOW_NONE;   // the icon's, while it exists
  xcb_colormap_t colormap_ = XCB_NONE;
  xcb_visualtype_t* visual_ = nullptr;
  bool argb_ = false;
  uint16_t width_ = 0, height_ = 0;
  cairo_device_t* device_ = nullptr;  // cairo's for the connection, once it has drawn
};

}  // namespace

Result<std::unique_ptr<XEmbedTrayIcon>, std::string> make_xembed_tray_icon(GdkPixbuf* icon, GtkWidget* menu,
                                                                           std::string title) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Err(std::string("no display for the legacy tray icon"));
  int screen = 0;
  XcbConnection connection(xcb_connect(gdk_display_get_name(display), &screen));
  if (!connection || xcb_connection_has_error(connection.get())) {
    return Err(
        fmt::format("cannot connect to the X display {} for the legacy tray icon", gdk_display_get_name(display)));
  }
  auto tray = std::make_unique<XcbTrayIcon>(connection.release(), screen, icon, menu, std::move(title));
  auto started = tray->start();
  if (!started) return Err(std::move(started).error());
  return std::unique_ptr<XEmbedTrayIcon>(std::move(tray));
}

}  // namespace tavik::platform
