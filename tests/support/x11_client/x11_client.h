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
inline constexpr unsigned kXKeyRightCtrl = 105, kXKeyRightAlt = 108, kXKeyF9 = 75, kXKeyA = 38, kXKeyRightShift = 62;
inline constexpr unsigned kXKeyTab = 23, kXKeyReturn = 36, kXKeySpace = 65, kXKeyDown = 116, kXKeyLeftCtrl = 37;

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

  // Gives the viewable window with this exact title the keyboard focus (there
  // is no window manager to do it) and clicks the left button at (x, y)
  // inside it. False when there is no such window.
  bool click_in(const std::string& title, int x, int y);
  // Types printable ASCII as a program would, with Shift where the keymap
  // needs it.
  void injected_text(const std::string& text);
  // Holds the first key while tapping the second, as a program would.
  void injected_chord(unsigned held, unsigned tapped);
  // Whether some pixel of the viewable window with this exact title has
  // exactly this colour (0xRRGGBB): a sign that a page has drawn.
  bool window_has_colour(const std::string& title, unsigned rgb);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::test
