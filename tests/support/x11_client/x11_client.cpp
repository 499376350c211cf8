/*
 * Drives an X server through Xlib and XTest for tests. Impl holds the display connection and the
 * input device named "Xvfb keyboard"; every window query walks the tree from the root window and
 * matches windows by window_title. Keys go two ways: physical events through that device, injected
 * events through XTest's core fake events, each flushed with XSync before returning. ready() tells
 * whether both connection and device are open; the other calls use the display without checking
 * it.
 */
#include "support/x11_client/x11_client.h"

#include <cstring>
#include <functional>

// Last: Xlib's macros (None, Bool, Status, ...) would break headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/x11_client/x11_tree.h"

namespace tavik::test {

struct X11Client::Impl {
  Display* dpy = nullptr;
  XDevice* keyboard = nullptr;

  void walk(Window w, const std::function<void(Window)>& visit) { walk_windows(dpy, w, visit); }
  // Returns the first window in walk order with exactly that title that is viewable, or 0.
  Window viewable(const std::string& wanted) {
    Window found = 0;
    walk(DefaultRootWindow(dpy), [&](Window w) {
      XWindowAttributes attrs;
      if (!found && title(w) == wanted && XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable)
        found = w;
    });
    return found;
  }
  std::string title(Window w) { return window_title(dpy, w); }
};

X11Client::X11Client(const std::string& display) : impl_(std::make_unique<Impl>()) {
  // Windows come and go while the tree is walked; Xlib's default handler
  // would end the test on the first such BadWindow.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) return;
  int n = 0;
  XDeviceInfo* devices = XListInputDevices(impl_->dpy, &n);
  for (int i = 0; i < n; ++i) {
    // The device is matched by exact name; without it ready() stays false.
    if (std::strcmp(devices[i].name, "Xvfb keyboard") == 0) impl_->keyboard = XOpenDevice(impl_->dpy, devices[i].id);
  }
  if (devices) XFreeDeviceList(devices);
}

X11Client::~X11Client() {
  if (impl_->keyboard) XCloseDevice(impl_->dpy, impl_->keyboard);
  if (impl_->dpy) XCloseDisplay(impl_->dpy);
}

bool X11Client::ready() const { return impl_->dpy && impl_->keyboard; }

void X11Client::physical(unsigned keycode, bool down) {
  XTestFakeDeviceKeyEvent(impl_->dpy, impl_->keyboard, keycode, down, nullptr, 0, CurrentTime);
  XSync(impl_->dpy, False);
}

void X11Client::injected(unsigned keycode, bool down) {
  XTestFakeKeyEvent(impl_->dpy, keycode, down, CurrentTime);
  XSync(impl_->dpy, False);
}

std::optional<bool> X11Client::window_viewable(const std::string& title) {
  std::optional<bool> out;
  impl_->walk(DefaultRootWindow(impl_->dpy), [&](Window w) {
    if (impl_->title(w) != title) return;
    XWindowAttributes attrs;
    bool viewable = XGetWindowAttributes(impl_->dpy, w, &attrs) && attrs.map_state == IsViewable;
    // Stays empty when no window has the title, false when some do but none is viewable, true when
    // any is.
    out = out.value_or(false) || viewable;
  });
  return out;
}

std::set<int> X11Client::empty_keycodes() {
  int min, max, per;
  XDisplayKeycodes(impl_->dpy, &min, &max);
  // The mapping is one flat array of per keysyms for each keycode, so keycode k's row starts at (k
  // - min) * per.
  KeySym* syms = XGetKeyboardMapping(impl_->dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::set<int> out;
  for (int k = min; k <= max; ++k) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && syms[(k - min) * per + i] == NoSymbol;
    // Keycodes bound to no keysym at all are collected.
    if (empty) out.insert(k);
  }
  XFree(syms);
  return out;
}

int X11Client::count_windows(const std::string& title) {
  int n = 0;
  impl_->walk(DefaultRootWindow(impl_->dpy), [&](Window w) { n += impl_->title(w) == title ? 1 : 0; });
  return n;
}

bool X11Client::click_in(const std::string& title, int x, int y) {
  Window target = impl_->viewable(title);
  if (!target) return false;
  int root_x = 0, root_y = 0;
  Window child;
  // Window-relative x and y become root coordinates, since the fake motion event takes screen
  // coordinates.
  XTranslateCoordinates(impl_->dpy, target, DefaultRootWindow(impl_->dpy), x, y, &root_x, &root_y, &child);
  XSetInputFocus(impl_->dpy, target, RevertToParent, CurrentTime);
  XTestFakeMotionEvent(impl_->dpy, DefaultScreen(impl_->dpy), root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(impl_->dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(impl_->dpy, 1, False, CurrentTime);
  XSync(impl_->dpy, False);
  return true;
}

void X11Client::injected_text(const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(impl_->dpy, XK_Shift_L);
  for (char c : text) {
    // Printable ASCII keysyms are the characters' own codes.
    const KeySym sym = static_cast<unsigned char>(c);
    const KeyCode code = XKeysymToKeycode(impl_->dpy, sym);
    if (!code) continue;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(impl_->dpy, code, 1, &per);
    // A character is shifted when it is its keycode's second symbol and not its first: '!' on a
    // key with syms '1' and '!' is typed with Shift held around the tap. Characters with no
    // keycode are skipped.
    const bool shifted = per > 1 && syms[0] != sym && syms[1] == sym;
    XFree(syms);
    if (shifted) injected(shift, true);
    injected_tap(code);
    if (shifted) injected(shift, false);
  }
}

void X11Client::injected_chord(unsigned held, unsigned tapped) {
  injected(held, true);
  injected_tap(tapped);
  injected(held, false);
}

bool X11Client::window_has_colour(const std::string& title, unsigned rgb) {
  Window w = impl_->viewable(title);
  XWindowAttributes attrs;
  if (!w || !XGetWindowAttributes(impl_->dpy, w, &attrs)) return false;
  XImage* image = XGetImage(impl_->dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int y = 0; y < image->height && !found; ++y) {
    // Only the low 24 bits of each pixel are compared with rgb; the scan stops at the first match.
    for (int x = 0; x < image->width && !found; ++x) found = (XGetPixel(image, x, y) & 0xffffff) == rgb;
  }
  XDestroyImage(image);
  return found;
}

}  // namespace tavik::test
