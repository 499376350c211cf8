/*
 * Hosts the program's top-level windows, each holding one web view, and carries calls between
 * pages and the program. create_win32_shell_with must run on the thread that later calls run: it
 * records that thread as the main one, and the windows and the message loop live there. Calls from
 * other threads reach the main thread through MainQueue, with call_on_main or window_request
 * waiting for or queueing the work. A page message arrives numbered, is decoded into an Invocation
 * for on_invoke, and its reply is queued back to the same document. Events go only to views that
 * have listeners for them. The Handle owns the shell, while queued tasks hold it weakly.
 */
#include "platform/windows/win32_shell.h"

#include <shellscalingapi.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/exit_tasks.h"
#include "core/json_writer.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/page_bridge/event_listeners.h"
#include "platform/page_bridge/bridge_message.h"
#include "platform/page_bridge/bridge_script.h"
#include "platform/shared/window_request.h"
#include "platform/windows/default_icon.h"
#include "platform/windows/log_targets.h"
#include "platform/windows/main_queue.h"
#include "platform/windows/owners.h"
#include "platform/windows/system_stop.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/window_styles.h"

namespace tavik::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"TavikWindow";
constexpr wchar_t kSessionClass[] = L"TavikSession";
// The colour a transparent window shows where the page is transparent; the
// layered window lets it through as if nothing were there.
constexpr COLORREF kTransparentKey = RGB(255, 0, 255);

// Whether the user chose the dark mode for apps, which WebView2 pages follow
// as their colour scheme. Light when the value is missing (older systems).
bool apps_use_dark_theme() {
  // light starts at 1, so a failed read counts as the light theme.
  DWORD light = 1, size = sizeof light;
  LSTATUS s = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return s == ERROR_SUCCESS && light == 0;
}

// Success gives {"ok":<json>}, failure gives {"err":"<escaped text>"}.
std::string reply_envelope(const Result<JsonValue, std::string>& outcome) {
  std::string out;
  if (outcome) {
    out = "{\"ok\":" + to_json(*outcome) + "}";
  } else {
    out = "{\"err\":";
    append_json_string(out, outcome.error());
    out += "}";
  }
  return out;
}

// The page numbers each message: "<n>\n<message>".
struct NumberedMessage {
  uint64_t call = 0;
  std::string_view text;
};
std::optional<NumberedMessage> split_numbered(std::string_view s) {
  size_t nl = s.find('\n');
  // At most 15 digits, so the number stays below 10^15 and cannot overflow uint64_t. "42\n{...}"
  // gives call 42 and text "{...}"; an empty number, no line break or a non-digit gives nullopt.
  if (nl == 0 || nl == std::string_view::npos || nl > 15) return std::nullopt;
  NumberedMessage m;
  for (char c : s.substr(0, nl)) {
    if (c < '0' || c > '9') return std::nullopt;
    m.call = m.call * 10 + static_cast<uint64_t>(c - '0');
  }
  m.text = s.substr(nl + 1);
  return m;
}

UINT dpi_of(HMONITOR monitor) {
  UINT x = 96, y = 96;
  // 96 is the 100% scale, and it is also the answer when there is no monitor, the query fails or
  // it reports zero.
  if (!monitor || GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK || x == 0) return 96;
  return x;
}

// The point (0,0) is the top-left of the primary monitor, and MONITOR_DEFAULTTOPRIMARY covers the
// case where it lies on no monitor.
HMONITOR primary() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

}  // namespace

// Only the origin itself, or the origin followed by a path, query or fragment, counts, so a longer
// host that merely begins with the origin's text is refused.
bool is_app_address(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

struct Win32Shell;

struct WindowEntry {
  Win32Shell* shell = nullptr;
  std::string label;
  HWND window = nullptr;
  std::unique_ptr<WebView> view;
  bool focusable = true;
  bool transparent = false;
  Rgb background{255, 255, 255};  // an opaque window's, until its page draws
  // The count is bumped on each new document; a reply carries the count from when its call
  // arrived.
  uint64_t document = 0;  // counts the documents, so that a late reply never reaches a newer one
};

struct Win32Shell : std::enable_shared_from_this<Win32Shell> {
  // The shell the program holds: the shared state lives as long as queued work needs it.
  struct Handle;

  ShellConfig config;
  InvokeHandler on_invoke;
  std::thread::id main_thread;
  std::unique_ptr<ComApartment> apartment;
  std::shared_ptr<MainQueue> queue;
  IconOwned icon;
  WindowOwned session_window;
  std::unique_ptr<WebViewHost> host;
  EventListeners listeners;

  // Entries are added and removed on the main thread; other threads only
  // look labels up, under the lock.
  mutable std::mutex windows_mu;
  // std::less<> lets find look labels up by string_view without building a std::string.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;

  ~Win32Shell();

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  // The pointer outlives the lock; it stays valid only while no main-thread removal can run, so
  // off the main thread it is good for a null test only.
  WindowEntry* find(std::string_view label) {
    std::lock_guard lock(windows_mu);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Runs f on the main thread and waits for its result; the fallback stands
  // in when the shell is gone before the task ran.
  template <class R, class F>
  R call_on_main(F f, R fallback) {
    // Running directly on the main thread avoids waiting on a queue that only this thread drains.
    if (on_main()) return f(*this);
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // Weak, so a queued task does not keep the shell alive after the program drops its Handle.
    std::weak_ptr<Win32Shell> weak = shared_from_this();
    // The task may be dropped unrun (the queue gone): the fallback answers then.
    struct Answer {
      Answer(std::shared_ptr<std::promise<R>> p, R f) : promise(std::move(p)), fallback(std::move(f)) {}
      Answer(const Answer&) = delete;
      ~Answer() {
        // Whichever way the task is destroyed, the promise gets a value exactly once, so
        // future.get() never waits forever.
        if (!given) promise->set_value(std::move(fallback));
      }
      std::shared_ptr<std::promise<R>> promise;
      R fallback;
      bool given = false;
    };
    auto answer = std::make_shared<Answer>(promise, std::move(fallback));
    queue->post([weak, answer, f = std::move(f)]() mutable {
      if (auto self = weak.lock()) {
        // given is set before set_value, so the destructor of Answer will not set the promise a
        // second time.
        answer->given = true;
        answer->promise->set_value(f(*self));
      }
    });
    // After this the queued task holds the only reference, so Answer's destructor, which supplies
    // the fallback, runs when the task runs or is dropped. If the caller kept its reference, that
    // destructor could only run after future.get() returned, and a dropped task would leave the
    // caller blocked.
    answer.reset();
    return future.get();
  }

  // A window request: done at once on the main thread, else queued there.
  template <class F>
  Result<void, std::string> on_window(std::string_view label, F f) {
    return window_request(*this, label, std::move(f));
  }

  Result<void, std::string> build_window(const WindowOptions& o);
  void forget_window(HWND window);
  void on_page_message(WindowEntry& w, std::string_view source, std::optional<std::string_view> text);
  void deliver(const std::string& event, const std::string& payload);
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK session_proc(HWND, UINT, WPARAM, LPARAM);

  // What the program asks of the shell, through the handle.
  void set_invoke_handler(InvokeHandler handler) { on_invoke = std::move(handler); }
  void run(std::function<void()> on_start);
  bool window_exists(std::string_view label) { return find(label) != nullptr; }
  Result<void, std::string> create_window(const WindowOptions& options);
  Result<void, std::string> restore_window(std::string_view label);
  Result<void, std::string> show(std::string_view label);
  Result<void, std::string> focus(std::string_view label);
  Result<void, std::string> hide(std::string_view label);
  Result<void, std::string> close(std::string_view label);
  Result<void, std::string> set_position(std::string_view label, int32_t x, int32_t y);
  Result<void, std::string> set_ignore_cursor_events(std::string_view label, bool ignore);
  std::optional<MonitorGeometry> primary_monitor();
  void emit(std::string_view event, const JsonValue& payload);
  uint64_t listen(std::string_view webview, std::string_view event, uint64_t handler) {
    return listeners.add(webview, event, handler);
  }
  void unlisten(std::string_view webview, std::string_view event, uint64_t event_id) {
    listeners.remove(webview, event, event_id);
  }
  void run_on_main_thread(std::function<void()> task) { queue->post(std::move(task)); }
  [[noreturn]] void exit(int code);
};

// What create hands out: the program owns the shell through it, while queued
// tasks hold the shell only weakly.
struct Win32Shell::Handle final : DesktopShell {
  // The only strong owner the program holds; destroying the Handle destroys the shell unless a
  // task has briefly locked its weak reference.
  std::shared_ptr<Win32Shell> s;
  explicit Handle(std::shared_ptr<Win32Shell> shell) : s(std::move(shell)) {}
  void set_invoke_handler(InvokeHandler h) override { s->set_invoke_handler(std::move(h)); }
  void run(std::function<void()> on_start) override { s->run(std::move(on_start)); }
  bool window_exists(std::string_view l) override { return s->window_exists(l); }
  Result<void, std::string> create_window(const WindowOptions& o) override { return s->create_window(o); }
  Result<void, std::string> restore_window(std::string_view l) override { return s->restore_window(l); }
  Result<void, std::string> show(std::string_view l) override { return s->show(l); }
  Result<void, std::string> focus(std::string_view l) override { return s->focus(l); }
  Result<void, std::string> hide(std::string_view l) override { return s->hide(l); }
  Result<void, std::string> close(std::string_view l) override { return s->close(l); }
  Result<void, std::string> set_position(std::string_view l, int32_t x, int32_t y) override {
    return s->set_position(l, x, y);
  }
  Result<void, std::string> set_ignore_cursor_events(std::string_view l, bool i) override {
    return s->set_ignore_cursor_events(l, i);
  }
  std::optional<MonitorGeometry> primary_monitor() override { return s->primary_monitor(); }
  void emit(std::string_view e, const JsonValue& p) override { s->emit(e, p); }
  uint64_t listen(std::string_view w, std::string_view e, uint64_t h) override { return s->listen(w, e, h); }
  void unlisten(std::string_view w, std::string_view e, uint64_t id) override { s->unlisten(w, e, id); }
  void run_on_main_thread(std::function<void()> t) override { s->run_on_main_thread(std::move(t)); }
  [[noreturn]] void exit(int code) override { s->exit(code); }
};

Win32Shell::~Win32Shell() {
  std::vector<HWND> toplevels;
  {
    std::lock_guard lock(windows_mu);
    // The handles are copied out under the lock and the windows destroyed after it: DestroyWindow
    // reaches forget_window, which takes the same non-recursive mutex.
    for (auto& [label, w] : windows) toplevels.push_back(w->window);
  }
  for (HWND t : toplevels) DestroyWindow(t);
  // The web views go before their host, the host before the apartment.
  session_window.reset();
  host.reset();
  queue.reset();
  apartment.reset();
}

// ---- windows (main thread) ----

Result<void, std::string> Win32Shell::build_window(const WindowOptions& o) {
  // Labels are unique; a second window with the same label is refused before anything is created.
  if (find(o.label)) return Err(fmt::format("a window with the label \"{}\" already exists", o.label));

  auto entry = std::make_unique<WindowEntry>();
  WindowEntry* w = entry.get();
  w->shell = this;
  w->label = o.label;
  w->focusable = o.focusable.value_or(true);
  w->transparent = o.transparent.value_or(false);
  w->background = apps_use_dark_theme() ? config.page_background.dark : config.page_background.light;

  // Sizes are logical pixels at the scale of the monitor the window opens on.
  WindowStyles styles = window_styles(o);
  HMONITOR monitor = primary();
  UINT dpi = dpi_of(monitor);
  double scale = dpi / 96.0;
  // For example, 800x600 at 144 DPI gives a scale of 1.5 and a client area of 1200x900; the next
  // call grows that to the outer frame size.
  RECT outer{0, 0, static_cast<LONG>(std::lround(o.width * scale)), static_cast<LONG>(std::lround(o.height * scale))};
  AdjustWindowRectExForDpi(&outer, styles.style, FALSE, styles.ex_style, dpi);
  int width = outer.right - outer.left, height = outer.bottom - outer.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (o.centered.value_or(false)) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& work = info.rcWork;
      // A work area 1920 wide with a 1216-wide window gives x = 352; the work area leaves out the
      // taskbar.
      x = work.left + ((work.right - work.left) - width) / 2;
      y = work.top + ((work.bottom - work.top) - height) / 2;
    }
  } else if (!o.decorations.value_or(true)) {
    // A popup has no default place of its own.
    x = 0;
    y = 0;
  }

  // w travels as the creation parameter, and window_proc stores it on WM_NCCREATE, so the entry is
  // reachable from the window's first messages.
  HWND window = CreateWindowExW(styles.ex_style, kWindowClass, to_wide(o.title).c_str(), styles.style, x, y, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), w);
  // On failure the entry, not yet in the map, is freed as this function returns.
  if (!window) return Err(fmt::format("cannot create the {} window (error {})", o.label, GetLastError()));
  w->window = window;
  // The colour key makes every pixel of kTransparentKey see-through.
  if (w->transparent) SetLayeredWindowAttributes(window, kTransparentKey, 255, LWA_COLORKEY);
  if (icon) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
  }
  {
    std::lock_guard lock(windows_mu);
    // The entry goes into the map before the web view exists, so the view's callbacks can find it
    // and the DestroyWindow below can remove it.
    windows.emplace(o.label, std::move(entry));
  }

  WebViewSetup setup;
  setup.label = o.label;
  setup.bridge_script = bridge_script(BridgeChannel::webview2, o.label, o.label);
  setup.transparent = w->transparent;
  setup.background = w->background;
  setup.focusable = w->focusable;
  std::weak_ptr<Win32Shell> weak = shared_from_this();
  std::string label = o.label;
  // The callbacks look the window up by label each time rather than holding w, so messages from a
  // closed window are dropped.
  setup.on_message = [weak, label](std::string_view source, std::optional<std::string_view> text) {
    auto self = weak.lock();
    WindowEntry* entry = self ? self->find(label) : nullptr;
    if (entry) self->on_page_message(*entry, source, text);
  };
  setup.on_new_document = [weak, label] {
    auto self = weak.lock();
    if (!self) return;
    // A new document: the listeners of the old one are gone with it.
    self->listeners.clear_view(label);
    if (WindowEntry* entry = self->find(label)) ++entry->document;
  };
  setup.on_loaded = [weak, label] {
    auto self = weak.lock();
    if (self && self->config.on_page_loaded) self->config.on_page_loaded(label);
  };
  auto view = host->create(window, std::move(setup));
  if (!view) {
    std::string why = std::move(view).error();
    // WM_NCDESTROY calls forget_window, which removes and frees the entry, so w must not be used
    // after this.
    DestroyWindow(window);  // forgets the entry
    return Err(fmt::format("cannot create the web view of the {} window: {}", o.label, why));
  }
  w->view = std::move(*view);
  RECT client;
  GetClientRect(window, &client);
  w->view->set_bounds(client);

  std::string_view page = o.url;
  while (page.starts_with('/')) page.remove_prefix(1);
  // Leading slashes are stripped, so "/index.html" and "index.html" both open the origin plus
  // "/index.html", and an empty url opens the origin's root.
  w->view->navigate(std::string(kAppOrigin) + "/" + std::string(page));

  // A window marked not visible is created hidden and left so until show is called.
  if (o.visible.value_or(true)) {
    if (o.focused.value_or(true) && w->focusable) {
      ShowWindow(window, SW_SHOW);
      SetForegroundWindow(window);
      w->view->focus();
    } else {
      // An unfocusable window, or one asked not to take focus, appears without becoming active.
      ShowWindow(window, SW_SHOWNOACTIVATE);
    }
  }
  return {};
}

void Win32Shell::forget_window(HWND window) {
  // The entry moves here, so it is destroyed when the function returns, after the lock is
  // released.
  std::unique_ptr<WindowEntry> gone;
  {
    std::lock_guard lock(windows_mu);
    // Searched by handle, because the window procedure knows the HWND and not the label.
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if (it->second->window == window) {
        gone = std::move(it->second);
        windows.erase(it);
        break;
      }
    }
  }
  // Listeners are cleared by label, so a later window with the same label starts with none.
  if (gone) listeners.clear_view(gone->label);
  // The web view goes here, outside the lock, before its parent window is gone.
}

void Win32Shell::on_page_message(WindowEntry& w, std::string_view source, std::optional<std::string_view> text) {
  std::optional<NumberedMessage> numbered = text ? split_numbered(*text) : std::nullopt;
  if (!numbered) {
    // Without its number there is nobody to answer.
    log::warn(kShellLog, "the {} page sent a message the bridge does not understand", w.label);
    return;
  }
  std::weak_ptr<Win32Shell> weak = shared_from_this();
  std::shared_ptr<MainQueue> q = queue;
  // The reply records the label, the document count and the call number at arrival; a window
  // closed or re-navigated before the answer comes gets nothing.
  Reply answer(
      [weak, q, label = w.label, document = w.document, call = numbered->call](Result<JsonValue, std::string> outcome) {
        // The envelope is sent as a JSON string: call 7 answered with true becomes
        // {"reply":7,"text":"{\"ok\":true}"}.
        std::string message = fmt::format("{{\"reply\":{},\"text\":", call);
        append_json_string(message, reply_envelope(outcome));
        message += "}";
        // The send is queued onto the main thread, where the window map and the view are used.
        q->post([weak, label, document, message = std::move(message)] {
          auto self = weak.lock();
          WindowEntry* entry = self ? self->find(label) : nullptr;
          if (entry && entry->view && entry->document == document) entry->view->post_json(message);
        });
      });

  Invocation inv;
  // The page's own origin is told apart from any other page the view may have loaded.
  inv.own_page = is_app_address(source);
  inv.window_label = w.label;
  inv.webview_label = w.label;
  auto call = decode_bridge_message(numbered->text);
  if (!call) {
    // A malformed message is answered with the decoder's error, so the page's call does not wait
    // forever.
    answer.reject(std::move(call).error());
    return;
  }
  inv.command = std::move(call->command);
  inv.args = std::move(call->args);
  inv.bytes = std::move(call->bytes);
  inv.reply = std::move(answer);
  if (on_invoke) {
    on_invoke(std::move(inv));
  } else {
    // With no handler installed, every call is rejected, naming the command.
    inv.reply.reject(fmt::format("Command {} not found", inv.command));
  }
}

void Win32Shell::deliver(const std::string& event, const std::string& payload) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(windows_mu);
    // Labels are copied under the lock; the view is looked up again for each one, in case it went
    // away meanwhile.
    for (auto& [label, w] : windows) labels.push_back(label);
  }
  for (const auto& label : labels) {
    auto targets = listeners.targets(label, event);
    if (targets.empty()) continue;  // a view without listeners is not woken
    WindowEntry* w = find(label);
    if (!w || !w->view) continue;
    // The message lists only the listeners registered for this event in this view.
    w->view->post_json(event_message(event, payload, listeners_text(targets)));
  }
}

LRESULT CALLBACK Win32Shell::window_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message that carries the creation parameter; earlier messages find no
  // entry and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* w = reinterpret_cast<WindowEntry*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!w) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_SIZE:
      if (w->view) {
        RECT client;
        GetClientRect(window, &client);
        // The web view fills the client area, so each resize resizes it too.
        w->view->set_bounds(client);
      }
      return 0;
    case WM_SETFOCUS:
      if (w->view && w->focusable) w->view->focus();
      return 0;
    case WM_MOUSEACTIVATE:
      // A click on an unfocusable window does not activate it.
      if (!w->focusable) return MA_NOACTIVATE;
      break;
    case WM_ERASEBKGND: {
      // Until the web view has drawn, the window shows this and not white.
      RECT client;
      GetClientRect(window, &client);
      const Rgb& b = w->background;
      // A transparent window is filled with the colour key, so what the page has not yet drawn
      // stays see-through.
      HBRUSH brush = CreateSolidBrush(w->transparent ? kTransparentKey : RGB(b.r, b.g, b.b));
      FillRect(reinterpret_cast<HDC>(wp), &client, brush);
      DeleteObject(brush);
      // Returning 1 tells the system the background is erased.
      return 1;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the logical size on the new monitor.
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // The window never objects to the session ending.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      // wp is nonzero only when the session is really ending, not when the end was cancelled.
      if (wp) stop_now();
      return 0;
    case WM_NCDESTROY: {
      // The pointer is cleared first, so any message after this finds no entry; w is freed inside
      // forget_window and must not be touched after the call.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      w->shell->forget_window(window);
      return DefWindowProcW(window, message, wp, lp);
    }
    default: break;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// The system asks top-level windows only whether the session may end; this
// hidden one is there even while no window is open.
LRESULT CALLBACK Win32Shell::session_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // Answers like the top-level windows do: never objects to the end of the session, and stops only
  // when it really ends.
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wp) stop_now();
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// ---- what the program asks ----

void Win32Shell::run(std::function<void()> on_start) {
  if (on_start) {
    try {
      // A failing start is logged and the message loop still runs.
      on_start();
    } catch (...) {
      log::error(kShellLog, "the start of the event loop failed: {}", current_exception_text());
    }
  }
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Result<void, std::string> Win32Shell::create_window(const WindowOptions& options) {
  // options is copied into the task, since the caller's reference may be gone before the queued
  // task runs.
  return call_on_main<Result<void, std::string>>([options](Win32Shell& s) { return s.build_window(options); },
                                                 Err(std::string("the application has ended")));
}

Result<void, std::string> Win32Shell::restore_window(std::string_view label) {
  return on_window(label, [](WindowEntry& w) {
    // Only a minimized window is restored; a visible one is left as it is.
    if (IsIconic(w.window)) ShowWindow(w.window, SW_RESTORE);
  });
}

Result<void, std::string> Win32Shell::show(std::string_view label) {
  // An unfocusable window is shown without being activated.
  return on_window(label, [](WindowEntry& w) { ShowWindow(w.window, w.focusable ? SW_SHOW : SW_SHOWNOACTIVATE); });
}

Result<void, std::string> Win32Shell::focus(std::string_view label) {
  return on_window(label, [](WindowEntry& w) {
    // Asking an unfocusable window for focus does nothing.
    if (!w.focusable) return;
    if (IsIconic(w.window)) ShowWindow(w.window, SW_RESTORE);
    SetForegroundWindow(w.window);
    SetFocus(w.window);
    if (w.view) w.view->focus();
  });
}

Result<void, std::string> Win32Shell::hide(std::string_view label) {
  return on_window(label, [](WindowEntry& w) { ShowWindow(w.window, SW_HIDE); });
}

Result<void, std::string> Win32Shell::close(std::string_view label) {
  // Destroying the window removes its entry through WM_NCDESTROY.
  return on_window(label, [](WindowEntry& w) { DestroyWindow(w.window); });
}

Result<void, std::string> Win32Shell::set_position(std::string_view label, int32_t x, int32_t y) {
  return on_window(label, [x, y](WindowEntry& w) {
    // x and y are screen coordinates; SWP_NOSIZE makes the zero width and height ignored.
    SetWindowPos(w.window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

Result<void, std::string> Win32Shell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return on_window(label, [ignore](WindowEntry& w) {
    LONG_PTR ex = GetWindowLongPtrW(w.window, GWL_EXSTYLE);
    if (ignore) {
      // A layered window with WS_EX_TRANSPARENT lets clicks and pointer
      // motion through to the windows beneath.
      if (!(ex & WS_EX_LAYERED)) {
        // A layered window is not drawn until its attributes are set, so full opacity is set at
        // once.
        SetWindowLongPtrW(w.window, GWL_EXSTYLE, ex | WS_EX_LAYERED | WS_EX_TRANSPARENT);
        SetLayeredWindowAttributes(w.window, 0, 255, LWA_ALPHA);
      } else {
        SetWindowLongPtrW(w.window, GWL_EXSTYLE, ex | WS_EX_TRANSPARENT);
      }
    } else {
      ex &= ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT);
      // A transparent window keeps WS_EX_LAYERED, which its colour key needs; other windows lose
      // it along with WS_EX_TRANSPARENT.
      if (!w.transparent) ex &= ~static_cast<LONG_PTR>(WS_EX_LAYERED);
      SetWindowLongPtrW(w.window, GWL_EXSTYLE, ex);
    }
  });
}

std::optional<MonitorGeometry> Win32Shell::primary_monitor() {
  return call_on_main<std::optional<MonitorGeometry>>(
      [](Win32Shell&) -> std::optional<MonitorGeometry> {
        HMONITOR monitor = primary();
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        const RECT& r = info.rcMonitor;
        // rcMonitor is the whole monitor, taskbar included; the scale is DPI over 96, so 120 DPI
        // gives 1.25.
        return MonitorGeometry{r.left, r.top, static_cast<uint32_t>(r.right - r.left),
                               static_cast<uint32_t>(r.bottom - r.top), dpi_of(monitor) / 96.0};
      },
      std::nullopt);
}

void Win32Shell::emit(std::string_view event, const JsonValue& payload) {
  std::weak_ptr<Win32Shell> weak = shared_from_this();
  // The payload is serialised on the caller's thread and delivered on the main thread; once the
  // shell is gone, queued events are dropped.
  queue->post([weak, event = std::string(event), text = to_json(payload)] {
    if (auto self = weak.lock()) self->deliver(event, text);
  });
}

void Win32Shell::exit(int code) {
  // Other threads may still run: end the process without static destructors,
  // once what the system would keep after it is undone.
  run_exit_tasks();
  log::flush();
  std::fflush(nullptr);
  // std::_Exit skips atexit handlers and static destructors and ends every thread with the
  // process.
  std::_Exit(code);
}

// ---- creation ----

Result<std::unique_ptr<DesktopShell>, std::string> create_win32_shell_with(ShellConfig config,
                                                                           WebViewHostFactory web_views) {
  // Sizes in physical pixels on every monitor; a manifest may have said so already.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  auto shell = std::make_shared<Win32Shell>();
  shell->config = std::move(config);
  shell->main_thread = std::this_thread::get_id();
  // Web views live in the main thread's single-threaded apartment.
  shell->apartment = std::make_unique<ComApartment>();
  // An apartment already set up on this thread in another mode is accepted; any other failure
  // stops creation.
  if (FAILED(shell->apartment->result()) && shell->apartment->result() != RPC_E_CHANGED_MODE) {
    return Err(fmt::format("cannot start COM on the main thread (0x{:08x})",
                           static_cast<uint32_t>(shell->apartment->result())));
  }
  auto queue = MainQueue::create();
  if (!queue) return Err(std::move(queue).error());
  shell->queue = std::move(*queue);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Shell::window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  // A class already registered, as when a second shell is made in this process, is not an error.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Err(fmt::format("cannot register the window class (error {})", GetLastError()));
  }
  WNDCLASSEXW sc{};
  sc.cbSize = sizeof sc;
  sc.lpfnWndProc = &Win32Shell::session_proc;
  sc.hInstance = instance;
  sc.lpszClassName = kSessionClass;
  if (!RegisterClassExW(&sc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Err(fmt::format("cannot register the session window class (error {})", GetLastError()));
  }
  // A zero-sized popup that is never shown; it only exists to receive session messages.
  shell->session_window.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kSessionClass, L"Tavik", WS_POPUP, 0, 0, 0, 0, nullptr,
                                              nullptr, instance, nullptr));

  if (shell->config.default_icon) shell->icon.reset(create_icon_from_rgba(*shell->config.default_icon));

  // The host is made after COM and the queue, and it is destroyed before them in the destructor.
  auto host = web_views(shell->config.assets);
  if (!host) return Err(std::move(host).error());
  shell->host = std::move(*host);

  std::shared_ptr<MainQueue> q = shell->queue;
  // Stop requests run on the main thread through the queue; the task holds the queue, not the
  // shell.
  open_stop_requests([q](std::function<void()> stop) { q->post(std::move(stop)); });
  // The Handle becomes the only strong owner of the shell.
  return std::unique_ptr<DesktopShell>(new Win32Shell::Handle(std::move(shell)));
}

Result<std::unique_ptr<DesktopShell>, std::string> create_win32_shell(ShellConfig config) {
  // Uses the WebView2 host factory; create_win32_shell_with takes any other one.
  return create_win32_shell_with(std::move(config), webview2_host_factory());
}

}  // namespace tavik::platform
