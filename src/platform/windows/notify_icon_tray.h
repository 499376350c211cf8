#pragma once
// The tray on Windows: a notification-area icon (Shell_NotifyIconW, version
// 4) owned by a hidden window of the main thread, whose popup menu opens on a
// click on the icon (right, left, or the keyboard's select). The main
// thread's message loop serves it; set_item_text may come from any thread.

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray_icon.h"
#include "platform/windows/owners.h"

namespace tavik::platform {

// The message the shell sends the owner window about the icon.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;

// The text as a Win32 menu shows it literally: '&' would mark a mnemonic.
std::wstring menu_item_text(std::string_view text);

class NotifyIconTray final : public TrayIcon {
 public:
  // On the thread that will pump the owner window's messages.
  static Result<std::shared_ptr<NotifyIconTray>, std::string> create(TraySpec spec);
  ~NotifyIconTray() override;

  void set_item_text(std::string_view id, std::string text) override;

  HWND window() const { return window_; }
  HMENU menu() const { return menu_.get(); }
  // Runs the popup menu at the point (screen coordinates) until an entry is
  // chosen or the menu is dismissed; on the owner window's thread.
  void show_menu(POINT at);

 private:
  struct Entry {
    std::string id;
    UINT command = 0;
  };

  NotifyIconTray() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool add_icon();
  void apply_text_changes();

  HWND window_ = nullptr;
  DWORD window_thread_ = 0;
  MenuOwned menu_;
  IconOwned icon_;
  std::wstring tooltip_;
  std::vector<Entry> entries_;
  std::function<void(const std::string&)> on_menu_;
  UINT taskbar_created_ = 0;
  bool menu_open_ = false;

  std::mutex changes_lock_;
  std::map<std::string, std::string> text_changes_;  // under changes_lock_
};

}  // namespace tavik::platform
