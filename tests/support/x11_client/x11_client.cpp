#include "support/x11_client/x11_client.h"

#include <cstring>
#include <functional>

// Last: Xlib's macros (None, Bool, Status, ...) would break headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace tavik::test {

struct X11Client::Impl {
  Display* dpy = nullptr;
  XDevice* keyboard = nullptr;

  // Calls visit for every window below the root, depth first.
  void walk(Window w, const std::function<void(Window)>& visit) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      visit(children[i]);
      walk(children[i], visit);
    }
    if (children) XFree(children);
  }
  std::string title(Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
  }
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
    out = out.value_or(false) || viewable;
  });
  return out;
}

std::set<int> X11Client::empty_keycodes() {
  int min, max, per;
  XDisplayKeycodes(impl_->dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(impl_->dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::set<int> out;
  for (int k = min; k <= max; ++k) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && syms[(k - min) * per + i] == NoSymbol;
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

}  // namespace tavik::test
