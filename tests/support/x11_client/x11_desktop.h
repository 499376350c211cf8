#pragma once
// What a desktop adds to a test display, and a look at it as another client
// of the display: a window manager (openbox) and a compositing manager
// (xcompmgr), each a child process stopped by its pid when the object goes;
// workspaces, the window manager's record of a window, the screen as the
// compositor drew it, and a client that destroys a window of someone else.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

// _NET_WM_DESKTOP of a window on every workspace.
inline constexpr unsigned long kAllWorkspaces = 0xFFFFFFFF;

class X11Desktop {
 public:
  explicit X11Desktop(const std::string& display);
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool connected() const;

  // Start the program and return once it has taken the screen (the window
  // manager: and handles requests); false when it did not within the
  // patience given.
  bool start_window_manager();
  bool start_compositor();

  // Returns once the window manager has handled every request sent to it
  // before (a round trip through it); false on time-out.
  bool window_manager_caught_up();

  void switch_workspace(unsigned long n);
  std::optional<unsigned long> current_workspace();
  // The workspace the window is on (_NET_WM_DESKTOP); nothing when unset.
  std::optional<unsigned long> workspace_of(unsigned long xid);
  bool viewable(unsigned long xid);
  // The top-level client window with this exact title; 0 when none.
  unsigned long find(const std::string& title);

  // Paints the root window in one colour (0xRRGGBB).
  void fill_root(uint32_t rgb);
  // The screen's pixels (0xRRGGBB), row by row, as the compositor drew them.
  std::vector<uint32_t> screen(int x, int y, int width, int height);

  // What `xdotool windowclose` does: XDestroyWindow from this client.
  void destroy(unsigned long xid);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::test
