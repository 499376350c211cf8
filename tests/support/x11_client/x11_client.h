#pragma once
// A client of a test display that acts as the user: presses keys as a
// keyboard would (through the server's own "Xvfb keyboard" device) or as a
// program would (plain XTest), and looks at the windows on the screen.

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tavik::test {

// X keycodes (evdev code + 8).
inline constexpr unsigned kXKeyRightCtrl = 105, kXKeyRightAlt = 108, kXKeyF9 = 75, kXKeyA = 38,
                          kXKeyRightShift = 62;

class X11Client {
 public:
  explicit X11Client(const std::string& display);
  ~X11Client();
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  // Connected, with the "Xvfb keyboard" device open.
  bool ready() const;

  void physical(unsigned keycode, bool down);
  void injected(unsigned keycode, bool down);
  void physical_tap(unsigned keycode) { physical(keycode, true), physical(keycode, false); }
  void injected_tap(unsigned keycode) { injected(keycode, true), injected(keycode, false); }

  // Whether a window with this exact title is mapped and viewable; nothing
  // when no such window exists.
  std::optional<bool> window_viewable(const std::string& title);
  // The number of windows with this exact title.
  int count_windows(const std::string& title);
  // The keycodes that carry no symbol (the ones a typist may borrow).
  std::set<int> empty_keycodes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::test
