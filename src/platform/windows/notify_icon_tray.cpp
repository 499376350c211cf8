/*
 * Builds and serves a notification-area icon. create checks the pixels, registers the window class
 * once, makes the icon and a popup menu, then a hidden owner window, and adds the icon. The window
 * procedure finds the tray through the window's user data and passes it the shell's callbacks,
 * queued menu text and Explorer's restart message. set_item_text may run on any thread: it queues
 * the text under a lock and posts a message, so menus change only on the window's thread.
 */
#include "platform/windows/notify_icon_tray.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/windows/facilities.h"
#include "platform/windows/log_targets.h"
#include "platform/windows/wide.h"

namespace tavik::platform {

namespace {

constexpr wchar_t kOwnerClass[] = L"TavikTrayOwner";
constexpr UINT kTextChangedMessage = WM_APP + 2;
// The shell knows the icon by this number together with the window, so adding and deleting it use
// both.
constexpr UINT kIconId = 1;
// Numbers start above 0, which TrackPopupMenuEx returns when the menu is dismissed, so a dismissal
// never matches an entry.
constexpr UINT kFirstCommand = 1000;

Result<void, std::string> register_owner_class(WNDPROC proc) {
  // Registered once per process: the first call's procedure is kept, and a failure sticks, so
  // later calls report the same error without trying again.
  static std::once_flag once;
  static DWORD failure = 0;
  std::call_once(once, [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kOwnerClass;
    if (!::RegisterClassExW(&wc)) failure = ::GetLastError();
  });
  if (failure) return Err(fmt::format("cannot register the tray's window class: {}", windows_error_text(failure)));
  return {};
}

// An icon of the RGBA pixels: a 32-bit colour bitmap carries them with their
// alpha, and an all-zero mask leaves the alpha in charge.
Result<IconOwned, std::string> icon_from_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapOwned colour(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return Err(fmt::format("cannot make the tray icon: {}", windows_error_text(::GetLastError())));
  auto* out = static_cast<uint8_t*>(bits);
  // A 32-bit DIB stores each pixel as blue, green, red, alpha, so red and blue swap places: RGBA
  // FF 00 00 FF is written as 00 00 FF FF.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  BitmapOwned mask(::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, nullptr));
  if (!mask) return Err(fmt::format("cannot make the tray icon: {}", windows_error_text(::GetLastError())));
  ICONINFO icon_info{TRUE, 0, 0, mask.get(), colour.get()};
  IconOwned icon(::CreateIconIndirect(&icon_info));
  if (!icon) return Err(fmt::format("cannot make the tray icon: {}", windows_error_text(::GetLastError())));
  return icon;
}

}  // namespace

// Doubling each '&' makes the menu show it: "Save & Quit" becomes "Save && Quit".
std::wstring menu_item_text(std::string_view text) {
  std::wstring out;
  for (wchar_t c : to_wide(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

Result<std::shared_ptr<NotifyIconTray>, std::string> NotifyIconTray::create(TraySpec spec) {
  // The pixels must be exactly width × height × 4 bytes, multiplied in size_t: a 16 × 16 icon
  // needs 1024.
  if (spec.width == 0 || spec.height == 0 || spec.rgba.size() != static_cast<size_t>(spec.width) * spec.height * 4) {
    return Err(std::string("the tray icon's pixels do not match its size"));
  }
  if (auto registered = register_owner_class(window_proc); !registered) return Err(std::move(registered).error());

  // Made with new, not make_shared, because the constructor is private; on an early return below,
  // the destructor does nothing while window_ is still null.
  std::shared_ptr<NotifyIconTray> tray(new NotifyIconTray);
  auto icon = icon_from_rgba(spec.rgba, spec.width, spec.height);
  if (!icon) return Err(std::move(icon).error());
  tray->icon_ = std::move(*icon);
  tray->on_menu_ = std::move(spec.on_menu);
  // The shell cuts a tooltip at 127 characters.
  tray->tooltip_ = to_wide(spec.tooltip).substr(0, 127);

  tray->menu_.reset(::CreatePopupMenu());
  if (!tray->menu_) return Err(fmt::format("cannot create the tray menu: {}", windows_error_text(::GetLastError())));
  // Only text entries take numbers: Open, separator, Quit get 1000 and 1001, and entries_ maps
  // each number back to its id.
  UINT command = kFirstCommand;
  for (const auto& entry : spec.menu) {
    BOOL appended = FALSE;
    if (entry.separator) {
      appended = ::AppendMenuW(tray->menu_.get(), MF_SEPARATOR, 0, nullptr);
    } else {
      std::wstring text = menu_item_text(entry.text);
      UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
      appended = ::AppendMenuW(tray->menu_.get(), flags, command, text.c_str());
      tray->entries_.push_back({entry.id, command++});
    }
    if (!appended) {
      return Err(fmt::format("cannot create the tray menu entry \"{}\": {}", entry.id,
                             windows_error_text(::GetLastError())));
    }
  }

  // A hidden top-level window, not a message-only one: the popup menu needs an
  // owner that can take the foreground.
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"Tavik", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return Err(fmt::format("cannot create the tray's window: {}", windows_error_text(::GetLastError())));
  tray->window_ = window;
  tray->window_thread_ = ::GetCurrentThreadId();
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
  // Explorer sends this after a restart, when every icon must be added again.
  tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");

  // On failure the tray is dropped here, and its destructor removes the icon and destroys the
  // window.
  if (!tray->add_icon()) {
    return Err(fmt::format("cannot show the tray icon: {}", windows_error_text(::GetLastError())));
  }
  return tray;
}

bool NotifyIconTray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_.get();
  // At most 127 characters go into the zero-filled szTip, so its terminating zero stays in place.
  std::copy(tooltip_.begin(), tooltip_.end(), data.szTip);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    // When the shell fails without an error code, E_FAIL is set so the message in create shows a
    // failure.
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(static_cast<DWORD>(E_FAIL));
    return false;
  }
  // Version 4 is the layout handle reads: the event in lparam's low word and the anchor point in
  // wparam.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

NotifyIconTray::~NotifyIconTray() {
  if (!window_) return;
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  // The user data was cleared just above so window_proc no longer reaches this object; the icon is
  // named by the same window and number that add_icon used.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  // A window can only be destroyed by its own thread.
  if (::GetCurrentThreadId() == window_thread_) {
    ::DestroyWindow(window_);
  } else {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }
}

void NotifyIconTray::set_item_text(std::string_view id, std::string text) {
  {
    std::lock_guard lock(changes_lock_);
    // A later text for the same id replaces one that has not yet been applied.
    text_changes_[std::string(id)] = std::move(text);
  }
  // Menus belong to the main thread; the window applies the change there.
  ::PostMessageW(window_, kTextChangedMessage, 0, 0);
}

void NotifyIconTray::apply_text_changes() {
  std::map<std::string, std::string> changes;
  {
    std::lock_guard lock(changes_lock_);
    // The batch is swapped out under the lock and applied after it is released, so set_item_text
    // never waits on menu calls.
    changes.swap(text_changes_);
  }
  for (auto& [id, text] : changes) {
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (entry == entries_.end()) continue;
    std::wstring wide = menu_item_text(text);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = wide.data();
    ::SetMenuItemInfoW(menu_.get(), entry->command, FALSE, &item);
  }
}

void NotifyIconTray::show_menu(POINT at) {
  // TrackPopupMenuEx pumps messages, so another click on the icon would otherwise open a nested
  // menu.
  if (menu_open_) return;
  menu_open_ = true;
  // Without the foreground the menu would not close on a click elsewhere.
  ::SetForegroundWindow(window_);
  // With these flags the call returns the chosen command, or 0 when dismissed, and sends no
  // WM_COMMAND.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  auto command = static_cast<UINT>(::TrackPopupMenuEx(menu_.get(), flags, at.x, at.y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  // The WM_NULL posted just above gives the queue a message after the menu closes, the usual step
  // after SetForegroundWindow; the flag clears before the handler runs, so the handler may reopen
  // the menu.
  menu_open_ = false;
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.command == command; });
  // A dismissal, an unknown number and a tray without a handler all end here.
  if (command == 0 || entry == entries_.end() || !on_menu_) return;
  // Nothing may leave a window procedure by an exception.
  try {
    on_menu_(entry->id);
  } catch (...) {
    log::error(kTrayLog, "the tray menu's handler failed: {}", current_exception_text());
  }
}

LRESULT NotifyIconTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) {
    switch (LOWORD(lparam)) {
      case WM_CONTEXTMENU:
      case NIN_SELECT:
      case NIN_KEYSELECT:
        // Version 4 gives the anchor point in wparam.
        show_menu({GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        break;
      default: break;
    }
    return 0;
  }
  if (message == kTextChangedMessage) {
    apply_text_changes();
    return 0;
  }
  // RegisterWindowMessageW returns 0 on failure, and 0 is the WM_NULL that show_menu posts; the
  // second test keeps that message from re-adding the icon.
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    add_icon();
    return 0;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK NotifyIconTray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Before create stores the pointer, and after the destructor clears it, messages get default
  // handling.
  auto* tray = reinterpret_cast<NotifyIconTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray) return tray->handle(message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

Result<std::shared_ptr<TrayIcon>, std::string> create_notify_icon_tray(TraySpec spec) {
  auto tray = NotifyIconTray::create(std::move(spec));
  if (!tray) return Err(std::move(tray).error());
  return std::shared_ptr<TrayIcon>(std::move(*tray));
}

}  // namespace tavik::platform
