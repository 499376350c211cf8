#pragma once
// A second client on the test display: holds keys, locks Caps Lock and
// groups, reads and changes the keymap as another program would.

#include <algorithm>
#include <set>
#include <vector>

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: include
// this header after gtest.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavik::test {

class KeymapObserver {
 public:
  KeymapObserver() : display_(XOpenDisplay(nullptr)) {}
  ~KeymapObserver() {
    if (display_) XCloseDisplay(display_);
  }
  KeymapObserver(const KeymapObserver&) = delete;
  KeymapObserver& operator=(const KeymapObserver&) = delete;

  bool ok() const { return display_ != nullptr; }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    XSync(display_, False);
  }
  // Locks the keyboard group (the layout of a multi-layout keymap), as a
  // layout switcher does.
  void lock_group(unsigned group) {
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
  }
  void caps_lock(bool on) {
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(display_, False);
  }
  // The keysyms of one keycode, each once (the core view repeats a group),
  // NoSymbol left out.
  std::vector<KeySym> syms(int keycode) {
    int per;
    KeySym* all = XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &per);
    std::vector<KeySym> out;
    for (int i = 0; i < per; ++i) {
      if (all[i] != NoSymbol && std::find(out.begin(), out.end(), all[i]) == out.end()) out.push_back(all[i]);
    }
    XFree(all);
    return out;
  }
  void bind(int keycode, std::vector<KeySym> syms) {
    syms.resize(std::max<size_t>(syms.size(), 2), NoSymbol);
    XChangeKeyboardMapping(display_, keycode, static_cast<int>(syms.size()), syms.data(), 1);
    XSync(display_, False);
  }
  std::set<int> empty_keycodes() {
    int min, max;
    XDisplayKeycodes(display_, &min, &max);
    std::set<int> out;
    for (int k = min; k <= max; ++k) {
      if (syms(k).empty()) out.insert(k);
    }
    return out;
  }

 private:
  Display* display_;
};

}  // namespace tavik::test
