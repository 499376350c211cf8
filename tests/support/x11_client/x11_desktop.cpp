#include "support/x11_client/x11_desktop.h"

#include <chrono>
#include <mutex>
#include <set>

#include "support/child_process.h"
#include "support/eventually.h"

// Last: Xlib's macros (None, Bool, Status, ...) would break headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x11_client/x11_tree.h"

namespace tavik::test {

namespace {

// A busy machine can take long to start a program; only a guard against a hang.
constexpr std::chrono::seconds kPatience{30};

// Windows of other clients come and go under this one, and Xlib's default
// handler would end the test on the first BadWindow. The handler is the
// process's: a test that runs the toolkit in the same process keeps the
// toolkit's for its own connection.
std::mutex connections_mu;
std::set<Display*> connections;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* dpy, XErrorEvent* e) {
  {
    std::lock_guard lock(connections_mu);
    if (connections.count(dpy)) return 0;
  }
  return previous_handler ? previous_handler(dpy, e) : 0;
}

}  // namespace

struct X11Desktop::Impl {
  std::string name;
  Display* dpy = nullptr;
  std::unique_ptr<ChildProcess> window_manager;
  std::unique_ptr<ChildProcess> compositor;
  Pixmap root_tile = 0;

  Window root() const { return DefaultRootWindow(dpy); }
  Atom atom(const char* n) const { return XInternAtom(dpy, n, False); }

  std::optional<unsigned long> cardinal(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    if (XGetWindowProperty(dpy, w, atom(property), 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32) {
      // Xlib hands 32-bit properties over as longs.
      out = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;
    }
    if (data) XFree(data);
    return out;
  }

  bool has(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, atom(property), 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return type != 0;
  }

  void send_to_window_manager(Window about, const char* message, long data0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = data0;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
  }

  // The window manager answers a frame-extents request for a window it does
  // not manage yet by setting the property; it handles requests in order.
  bool answers_probe(std::chrono::milliseconds patience) {
    Window probe = XCreateSimpleWindow(dpy, root(), 0, 0, 1, 1, 0, 0, 0);
    send_to_window_manager(probe, "_NET_REQUEST_FRAME_EXTENTS", 0);
    bool answered = eventually([&] { return has(probe, "_NET_FRAME_EXTENTS"); }, patience);
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return answered;
  }

};

X11Desktop::X11Desktop(const std::string& display) : impl_(std::make_unique<Impl>()) {
  impl_->name = display;
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) return;
  std::lock_guard lock(connections_mu);
  connections.insert(impl_->dpy);
  XErrorHandler current = XSetErrorHandler(on_x_error);
  if (current != on_x_error) previous_handler = current;
}

X11Desktop::~X11Desktop() {
  if (impl_->compositor) impl_->compositor->stop();
  if (impl_->window_manager) impl_->window_manager->stop();
  if (impl_->dpy) {
    if (impl_->root_tile) XFreePixmap(impl_->dpy, impl_->root_tile);
    XCloseDisplay(impl_->dpy);
    std::lock_guard lock(connections_mu);
    connections.erase(impl_->dpy);
  }
}

bool X11Desktop::connected() const { return impl_->dpy != nullptr; }

bool X11Desktop::start_window_manager() {
  impl_->window_manager = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                         std::map<std::string, std::string>{{"DISPLAY", impl_->name}});
  // The window manager announces itself on the root window once it manages
  // the screen, but what reaches it while it starts up (a window's map, a
  // request) is lost: a window mapped then is never taken on. Once it
  // answers a request it handles them; until then it is asked anew, with
  // twice the patience each time.
  if (!eventually([&] { return impl_->has(impl_->root(), "_NET_SUPPORTING_WM_CHECK"); }, kPatience)) return false;
  for (std::chrono::milliseconds patience{500}; patience <= kPatience; patience *= 2) {
    if (impl_->answers_probe(patience)) return true;
  }
  return false;
}

bool X11Desktop::start_compositor() {
  impl_->compositor = std::make_unique<ChildProcess>(std::vector<std::string>{"xcompmgr", "-n"},
                                                     std::map<std::string, std::string>{{"DISPLAY", impl_->name}});
  Atom selection = impl_->atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(impl_->dpy))).c_str());
  return eventually([&] { return XGetSelectionOwner(impl_->dpy, selection) != 0; }, kPatience);
}

bool X11Desktop::window_manager_caught_up() { return impl_->answers_probe(kPatience); }

void X11Desktop::switch_workspace(unsigned long n) {
  impl_->send_to_window_manager(impl_->root(), "_NET_CURRENT_DESKTOP", static_cast<long>(n));
}

std::optional<unsigned long> X11Desktop::current_workspace() {
  return impl_->cardinal(impl_->root(), "_NET_CURRENT_DESKTOP");
}

std::optional<unsigned long> X11Desktop::workspace_of(unsigned long xid) {
  return impl_->cardinal(static_cast<Window>(xid), "_NET_WM_DESKTOP");
}

bool X11Desktop::viewable(unsigned long xid) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(impl_->dpy, static_cast<Window>(xid), &attrs) && attrs.map_state == IsViewable;
}

unsigned long X11Desktop::find(const std::string& title) {
  Window found = 0;
  walk_windows(impl_->dpy, impl_->root(), [&](Window w) {
    if (!found && window_title(impl_->dpy, w) == title) found = w;
  });
  return found;
}

void X11Desktop::fill_root(uint32_t rgb) {
  Display* dpy = impl_->dpy;
  // A compositor paints the root from the pixmap the desktop names there;
  // without one it draws the root grey.
  if (impl_->root_tile) XFreePixmap(dpy, impl_->root_tile);
  impl_->root_tile = XCreatePixmap(dpy, impl_->root(), 1, 1, static_cast<unsigned>(DefaultDepth(dpy, 0)));
  GC gc = XCreateGC(dpy, impl_->root_tile, 0, nullptr);
  XSetForeground(dpy, gc, rgb);
  XFillRectangle(dpy, impl_->root_tile, gc, 0, 0, 1, 1);
  XFreeGC(dpy, gc);
  Pixmap tile = impl_->root_tile;
  XChangeProperty(dpy, impl_->root(), impl_->atom("_XROOTPMAP_ID"), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&tile), 1);
  XSetWindowBackground(dpy, impl_->root(), rgb);
  XClearWindow(dpy, impl_->root());
  XSync(dpy, False);
}

std::vector<uint32_t> X11Desktop::screen(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  XImage* image = XGetImage(impl_->dpy, impl_->root(), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) out.push_back(static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF));
  }
  XDestroyImage(image);
  return out;
}

void X11Desktop::destroy(unsigned long xid) {
  XDestroyWindow(impl_->dpy, static_cast<Window>(xid));
  XSync(impl_->dpy, False);
}

}  // namespace tavik::test
