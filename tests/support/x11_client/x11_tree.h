#pragma once
// The window tree of an X display as another client walks it. Include after
// Xlib's header.

#include <functional>
#include <string>

namespace tavik::test {

// Calls visit for every window below w, depth first.
inline void walk_windows(Display* dpy, Window w, const std::function<void(Window)>& visit) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) {
    visit(children[i]);
    walk_windows(dpy, children[i], visit);
  }
  if (children) XFree(children);
}

inline std::string window_title(Display* dpy, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(dpy, w, &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

}  // namespace tavik::test
