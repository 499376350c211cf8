// The Win32 shell with the stand-in web view: the windows' styles, focus and
// click-through, the main thread's loop, events and the page bridge, the
// default icon, the end of the process; and the WebView2 path, which finds
// no runtime here.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/json_reader.h"
#include "platform/stop_signals.h"
#include "platform/windows/facilities.h"
#include "platform/windows/stand_in_web_view.h"
#include "platform/windows/system_stop.h"
#include "platform/windows/webview2_runtime.h"
#include "platform/windows/wide_text.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

// Answers every asset path with nullopt, so each window's page comes from no asset; the tests look
// only at navigations, loads and messages.
class NoAssets final : public AssetProvider {
 public:
  std::optional<AssetResponse> serve(std::string_view) override { return std::nullopt; }
};

// Page backgrounds for the light and the dark app mode;
// OpaqueViewsStartInThePageBackgroundOfTheAppMode expects kBackground.light when no choice is set
// or light is chosen, and kBackground.dark for dark.
const SchemeColours kBackground{{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}};

// 2 × 1: one red pixel, one half-clear blue one.
const RgbaImage kIcon{{255, 0, 0, 255, 0, 0, 255, 128}, 2, 1};

// A visible, centred, fixed-size window; the 460 × 590 size comes back in the scale checks, e.g.
// 460 at scale 1.5 gives a client width of 690.
WindowOptions settings_options() {
  WindowOptions o;
  o.label = "settings";
  o.title = "Tavik Settings";
  o.width = 460;
  o.height = 590;
  o.resizable = false;
  o.centered = true;
  return o;
}

// A hidden, frameless, transparent, topmost window that takes no focus and stays off the taskbar;
// its 480 × 96 size is halved to 240 and 48 when the click-through test centres it.
WindowOptions indicator_options() {
  WindowOptions o;
  o.label = "indicator";
  o.title = "Tavik";
  o.width = 480;
  o.height = 96;
  o.resizable = true;
  o.visible = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.focused = false;
  o.focusable = false;
  o.all_workspaces = true;
  o.skip_taskbar = true;
  o.shadow = false;
  return o;
}

// Looks up a top-level window by the shell's window class and its exact title; null when none
// matches.
HWND window_of(std::string_view title) { return FindWindowW(L"TavikWindow", to_wide(title).c_str()); }

// Runs the thread's messages until pred holds; false after the hang guard.
template <class P>
bool pump_until(P pred, std::chrono::milliseconds limit = 10s) {
  // The deadline is fixed once, so a predicate that never holds ends the wait after `limit` and
  // not later.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // Checked before each drain, so a predicate that holds at once returns true without pumping.
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    // Drains every queued message on this thread, so tasks posted from other threads and the web
    // view's notifications are handled while the test waits.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // A short sleep between drains keeps the loop from spinning at full speed.
    Sleep(5);
  }
  return true;
}
// Pumps messages for `span` whatever happens; the guard of span plus one second is never the thing
// that ends it.
void pump_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
}

// Each test gets a new shell, a record it shares with the shell, and the labels of finished page
// loads in the order they finished.
class Win32ShellTest : public ::testing::Test {
 protected:
  Win32ShellTest() {
    ShellConfig config;
    config.assets = std::make_shared<NoAssets>();
    config.default_icon = kIcon;
    config.page_background = kBackground;
    // One label is appended per finished page load; tests wait on loaded_.size() because these
    // callbacks arrive as messages on this thread.
    config.on_page_loaded = [this](std::string_view label) { loaded_.emplace_back(label); };
    // The record is shared so the test can read navigations, backgrounds and messages sent to each
    // view, and can inject messages as if a page sent them.
    auto s = create_stand_in_shell(std::move(config), record_);
    // A failure is recorded with its error text; shell_ then stays null.
    EXPECT_TRUE(s) << (s ? "" : s.error());
    if (s) shell_ = std::move(*s);
  }

  std::shared_ptr<StandInRecord> record_ = std::make_shared<StandInRecord>();
  std::unique_ptr<DesktopShell> shell_;
  std::vector<std::string> loaded_;
};

// One test creates both windows, then checks their styles, sizes, placement, icon, duplicate
// labels and closing in that order, all on the same two windows.
TEST_F(Win32ShellTest, WindowsHaveTheStylesSizesAndPlacesOfTheirOptions) {
  ASSERT_TRUE(shell_->create_window(settings_options()));
  ASSERT_TRUE(shell_->create_window(indicator_options()));
  HWND settings = window_of("Tavik Settings");
  HWND indicator = window_of("Tavik");
  ASSERT_TRUE(settings && indicator);

  LONG_PTR style = GetWindowLongPtrW(settings, GWL_STYLE), ex = GetWindowLongPtrW(settings, GWL_EXSTYLE);
  EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU)) << std::hex << style;
  // resizable = false must leave both the sizing border and the maximize box out.
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) << "not resizable";
  // The settings window has none of the flags the indicator's options ask for.
  EXPECT_FALSE(ex & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED)) << std::hex << ex;
  EXPECT_TRUE(IsWindowVisible(settings));

  style = GetWindowLongPtrW(indicator, GWL_STYLE);
  ex = GetWindowLongPtrW(indicator, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME)) << "no frame";
  // The flags that transparent, always_on_top, focusable = false and skip_taskbar are expected to
  // give, checked together with a mask so other flags may also be set.
  constexpr LONG_PTR kIndicatorEx = WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
  EXPECT_EQ(ex & kIndicatorEx, kIndicatorEx) << std::hex << ex;
  // WS_EX_TRANSPARENT comes only from set_ignore_cursor_events, which
  // TheIndicatorTakesNoFocusAndLetsClicksThrough turns on and off.
  EXPECT_FALSE(ex & WS_EX_TRANSPARENT) << "clicks pass only once it is shown";
  EXPECT_FALSE(IsWindowVisible(indicator)) << "created hidden";

  // Inner sizes in logical pixels at the primary monitor's scale; centred in its work area.
  auto monitor = shell_->primary_monitor();
  // The sizes below are scaled by the primary monitor's factor, so it must be known.
  ASSERT_TRUE(monitor);
  RECT client, outer;
  GetClientRect(settings, &client);
  GetWindowRect(settings, &outer);
  // The client area is the logical width times the scale, rounded, e.g. 460 × 1.25 = 575.
  EXPECT_EQ(client.right, std::lround(460 * monitor->scale_factor));
  EXPECT_EQ(client.bottom, std::lround(590 * monitor->scale_factor));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  // Both centres use integer halving, so a one-pixel difference is allowed.
  EXPECT_NEAR((outer.left + outer.right) / 2, (info.rcWork.left + info.rcWork.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (info.rcWork.top + info.rcWork.bottom) / 2, 1);
  GetClientRect(indicator, &client);
  EXPECT_EQ(client.right, std::lround(480 * monitor->scale_factor));
  EXPECT_EQ(client.bottom, std::lround(96 * monitor->scale_factor));

  // The monitor in physical pixels, as the system has it.
  EXPECT_EQ(monitor->x, info.rcMonitor.left);
  // Width and height are compared with the monitor rectangle, not the work area, in physical
  // pixels.
  EXPECT_EQ(monitor->width, static_cast<uint32_t>(info.rcMonitor.right - info.rcMonitor.left));
  EXPECT_EQ(monitor->height, static_cast<uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top));

  // Each page is the program's own, loaded once.
  EXPECT_EQ(record_->navigations("settings"), std::vector<std::string>{"https://tavik.localhost/index.html"});
  // Both pages must report loaded before the duplicate check, which shows the first window stays
  // as it was.
  ASSERT_TRUE(pump_until([&] { return loaded_.size() == 2; }));

  // A second window of a label is refused; the first stays.
  auto again = shell_->create_window(settings_options());
  // The refusal names the label and leaves the existing window untouched.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("\"settings\" already exists"), std::string::npos);
  EXPECT_EQ(window_of("Tavik Settings"), settings);

  // The default icon on every window.
  for (HWND w : {settings, indicator}) {
    // WM_GETICON with ICON_BIG returns the big icon set on the window; a 2 × 1 colour bitmap shows
    // it was built from kIcon.
    auto icon = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_BIG, 0));
    ASSERT_TRUE(icon);
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmHeight, 1);
    // GetIconInfo hands the caller copies of both bitmaps, which the caller must delete.
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
  }

  // Closing forgets the label; a request for it then fails with the label named.
  ASSERT_TRUE(shell_->close("settings"));
  // Closing removes the label at once and destroys the native window before close returns.
  EXPECT_FALSE(shell_->window_exists("settings"));
  EXPECT_FALSE(IsWindow(settings));
  auto gone = shell_->show("settings");
  ASSERT_FALSE(gone);
  // Any later call naming a closed label fails with this exact text.
  EXPECT_EQ(gone.error(), "no window has the label \"settings\"");
}

// The user's choice of a dark mode for apps, which the pages follow; none
// when `dark` is empty.
void choose_app_mode(std::optional<bool> dark) {
  // AppsUseLightTheme under this key holds the user's app mode: 0 is dark, 1 is light.
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  if (!dark) {
    // Deleting the value means no choice; the result is ignored because the value may already be
    // absent.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    return;
  }
  // Dark mode stores 0 and light stores 1, the inverse of `dark`.
  DWORD light = *dark ? 0 : 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
            ERROR_SUCCESS);
}

// An opaque window's view (and the window behind it) shows the page's
// background of the app mode until its page draws; a transparent one none.
TEST_F(Win32ShellTest, OpaqueViewsStartInThePageBackgroundOfTheAppMode) {
  // The loop below dereferences shell_, so a failed construction stops here.
  ASSERT_TRUE(shell_);
  const struct {
    const char* what;
    std::optional<bool> dark;
    Rgb expected;
  } cases[] = {{"no choice", std::nullopt, kBackground.light},
               {"light", false, kBackground.light},
               {"dark", true, kBackground.dark}};
  // Each round creates and closes the settings window again, so every case sees a newly made view.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    choose_app_mode(c.dark);
    ASSERT_TRUE(shell_->create_window(settings_options()));
    // The outer optional is empty when the record holds nothing for the label; the inner one is
    // empty when the view was given no background.
    EXPECT_EQ(record_->background("settings"), std::optional<std::optional<Rgb>>(c.expected));
    ASSERT_TRUE(shell_->close("settings"));
    // Waits until no window with the settings title remains, so the next round's window is a new
    // one.
    pump_until([&] { return !window_of("Tavik Settings"); });
  }
  choose_app_mode(true);
  // The indicator is created in dark mode, yet being transparent it gets no background at all.
  ASSERT_TRUE(shell_->create_window(indicator_options()));
  EXPECT_EQ(record_->background("indicator"), std::optional<std::optional<Rgb>>(std::optional<Rgb>()));
  // Removes the choice again, so the app mode stays as it was before this test.
  choose_app_mode(std::nullopt);
}

TEST_F(Win32ShellTest, TheIndicatorTakesNoFocusAndLetsClicksThrough) {
  ASSERT_TRUE(shell_->create_window(settings_options()));
  ASSERT_TRUE(shell_->create_window(indicator_options()));
  HWND settings = window_of("Tavik Settings");
  HWND indicator = window_of("Tavik");
  // The visible settings window must be in the foreground first, or the later check that focus
  // stays with it would prove nothing.
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == settings; })) << "the settings window takes the focus";

  // Over the middle of the settings window, as the indicator is placed over others.
  RECT r;
  GetWindowRect(settings, &r);
  // The screen point at the settings window's centre, used both to place the indicator and to
  // hit-test.
  POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // Subtracting half the indicator's 480 × 96 centres it on that point.
  ASSERT_TRUE(shell_->set_position("indicator", middle.x - 240, middle.y - 48));
  ASSERT_TRUE(shell_->show("indicator"));
  // Focusing a window made with focusable = false must not take the foreground.
  ASSERT_TRUE(shell_->focus("indicator"));
  // Gives the activation and show messages time to be handled before the foreground is read.
  pump_for(300ms);
  EXPECT_TRUE(IsWindowVisible(indicator));
  EXPECT_EQ(GetForegroundWindow(), settings) << "showing and focusing the indicator leaves the focus where it was";
  // The point may land on a child such as the web view, hence the IsChild check.
  HWND hit = WindowFromPoint(middle);
  EXPECT_TRUE(hit == indicator || IsChild(indicator, hit)) << "before: the indicator takes the pointer";

  // A window that is both layered and WS_EX_TRANSPARENT is skipped by hit-testing, so the point
  // now lands on the settings window.
  ASSERT_TRUE(shell_->set_ignore_cursor_events("indicator", true));
  LONG_PTR ex = GetWindowLongPtrW(indicator, GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
  hit = WindowFromPoint(middle);
  EXPECT_TRUE(hit == settings || IsChild(settings, hit)) << "clicks reach the window beneath";

  // Turning click-through off removes only WS_EX_TRANSPARENT; the layered flag from transparent =
  // true stays.
  ASSERT_TRUE(shell_->set_ignore_cursor_events("indicator", false));
  EXPECT_FALSE(GetWindowLongPtrW(indicator, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  EXPECT_TRUE(GetWindowLongPtrW(indicator, GWL_EXSTYLE) & WS_EX_LAYERED) << "still transparent";

  ASSERT_TRUE(shell_->hide("indicator"));
  EXPECT_FALSE(IsWindowVisible(indicator));
}

TEST_F(Win32ShellTest, OtherThreadsReachTheLoopThread) {
  // run is called on this thread, so this id is the loop thread's.
  DWORD loop_thread = GetCurrentThreadId();
  DWORD task_thread = 0, create_thread = 0;
  bool existed_on_return = false;
  // Starts as an error, so a worker that never gets to create the window still fails the check.
  Result<void, std::string> created = Err(std::string("not run"));
  std::thread worker;
  // The callback only starts the worker; run then keeps pumping messages until a quit message
  // arrives.
  shell_->run([&] {
    worker = std::thread([&] {
      shell_->run_on_main_thread([&] { task_thread = GetCurrentThreadId(); });
      // Waits until the main thread has built it.
      created = shell_->create_window(settings_options());
      // IsWindow being true right after the call shows create_window returns only once the window
      // exists.
      existed_on_return = IsWindow(window_of("Tavik Settings"));
      create_thread = GetWindowThreadProcessId(window_of("Tavik Settings"), nullptr);
      auto monitor = shell_->primary_monitor();
      EXPECT_TRUE(monitor && monitor->width > 0);
      // PostQuitMessage posts to the calling thread's queue, so it must run on the loop thread to
      // end run.
      shell_->run_on_main_thread([] { PostQuitMessage(0); });
    });
  });
  // Joined only after run has returned, which happens once the worker's last task has quit the
  // loop.
  worker.join();
  EXPECT_EQ(task_thread, loop_thread);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(existed_on_return);
  EXPECT_EQ(create_thread, loop_thread);
}

TEST_F(Win32ShellTest, EventsReachOnlyViewsWithListeners) {
  ASSERT_TRUE(shell_->create_window(settings_options()));
  ASSERT_TRUE(shell_->create_window(indicator_options()));
  ASSERT_TRUE(pump_until([&] { return loaded_.size() == 2; }));
  // The 7 comes back beside the returned id in the message's listeners field.
  uint64_t id = shell_->listen("indicator", "status", 7);
  shell_->emit("status", JsonValue::object({{"state", JsonValue::string("idle")}}));
  // No view listens for voice-level, so nothing is sent for it.
  shell_->emit("voice-level", JsonValue::number(0.5));
  ASSERT_TRUE(pump_until([&] { return !record_->messages("indicator").empty(); }));
  // Waits another 100 ms after the first message, so any second one would have arrived before the
  // count is checked.
  pump_for(100ms);

  auto got = record_->messages("indicator");
  ASSERT_EQ(got.size(), 1u);
  // Each message is a JSON object whose payload and listeners fields are strings holding JSON
  // text.
  auto message = parse_json(got[0]);
  ASSERT_TRUE(message && message->is_object()) << got[0];
  EXPECT_EQ(message->find("event")->as_string(), "status");
  EXPECT_EQ(message->find("payload")->as_string(), R"({"state":"idle"})");
  EXPECT_EQ(message->find("listeners")->as_string(), "[[7," + std::to_string(id) + "]]");
  EXPECT_TRUE(record_->messages("settings").empty()) << "a view without listeners is not woken";

  // After unlisten the indicator has no listener for status, so the next emit sends nothing.
  shell_->unlisten("indicator", "status", id);
  shell_->emit("status", JsonValue::object({{"state", JsonValue::string("listening")}}));
  pump_for(200ms);
  EXPECT_EQ(record_->messages("indicator").size(), 1u);
}

TEST_F(Win32ShellTest, PageMessagesBecomeInvocationsAnsweredByNumber) {
  ASSERT_TRUE(shell_->create_window(settings_options()));
  ASSERT_TRUE(pump_until([&] { return loaded_.size() == 1; }));
  struct Seen {
    bool own_page;
    std::string window_label;
  };
  std::vector<Seen> seen;
  // Only echo is answered; any other command's reply is dropped unanswered, and the bridge then
  // answers with the error in case 6.
  shell_->set_invoke_handler([&](Invocation inv) {
    seen.push_back({inv.own_page, inv.window_label});
    if (inv.command == "echo") inv.reply.resolve(inv.args);  // the others are answered when dropped
  });

  struct Case {
    std::string source;
    std::optional<std::string> text;
    std::string reply;  // the expected message to the page; empty: none
    bool own_page;
  };
  // A page message is a number, a newline, then JSON; the answer carries that number in reply.
  // Text that is not JSON is answered without calling the handler, and without a leading number or
  // string text nothing is answered. The source decides own_page: only the program's own origin
  // gives true.
  const Case cases[] = {
      {"https://tavik.localhost/index.html", "3\n{\"cmd\":\"echo\",\"args\":{\"x\":1}}",
       R"({"reply":3,"text":"{\"ok\":{\"x\":1}}"})", true},
      {"https://elsewhere.example/", "4\n{\"cmd\":\"echo\",\"args\":2}", R"({"reply":4,"text":"{\"ok\":2}"})", false},
      {"https://tavik.localhost/", "5\nnot json",
       R"({"reply":5,"text":"{\"err\":\"the page sent a message the bridge does not understand\"}"})", true},
      {"https://tavik.localhost/", "6\n{\"cmd\":\"other\"}",
       R"({"reply":6,"text":"{\"err\":\"the command ended without an answer\"}"})", true},
      {"https://tavik.localhost/", "no number", "", true},
      {"https://tavik.localhost/", std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(not a string)"));
    // Counts are taken before each case, because messages and calls pile up across cases.
    size_t before = record_->messages("settings").size(), calls = seen.size();
    ASSERT_TRUE(record_->send_from_page("settings", c.source, c.text));
    // The injected message is handled on this thread, so it is pumped before the result is read.
    pump_for(50ms);
    auto messages = record_->messages("settings");
    if (c.reply.empty()) {
      EXPECT_EQ(messages.size(), before);
      continue;
    }
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back(), c.reply);
    // Only the two echo cases and the other-command case reach the handler; for these, its view of
    // the origin and label is checked.
    if (seen.size() > calls) {
      EXPECT_EQ(seen.back().own_page, c.own_page);
      EXPECT_EQ(seen.back().window_label, "settings");
    }
  }
  // Three calls: both echo cases and the other-command case.
  EXPECT_EQ(seen.size(), 3u);

  // The page's bridge carries the window's label and speaks WebView2's messages.
  auto script = record_->bridge_script("settings");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("chrome.webview"), std::string::npos);
  EXPECT_NE(script->find("label: \"settings\""), std::string::npos);
}

TEST_F(Win32ShellTest, TheSystemsEndRequestsReachTheStopOnTheLoopThread) {
  DWORD loop_thread = GetCurrentThreadId(), stop_thread = 0;
  // The stop callback records its thread and ends the loop; it must end up on the loop thread
  // whatever thread asked for the stop.
  on_stop_signals([&] {
    stop_thread = GetCurrentThreadId();
    PostQuitMessage(0);
  });
  // What the console's handler does, from a thread of its own; a guard ends
  // the loop should the stop never come.
  std::thread asker, guard;
  shell_->run([&] {
    // request_stop is called from a thread of its own, as a console handler would call it.
    asker = std::thread([] { request_stop(); });
    guard = std::thread([loop_thread] {
      Sleep(10000);
      PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
    });
  });
  asker.join();
  // The guard sleeps for 10 s, so it is detached rather than joined once the stop has ended the
  // loop.
  guard.detach();
  EXPECT_EQ(stop_thread, loop_thread);

  // The session's end: the stop at once, inside the message.
  stop_thread = 0;
  // A hidden window of class TavikSession receives the session's end messages.
  HWND session = FindWindowW(L"TavikSession", nullptr);
  ASSERT_TRUE(session);
  // A nonzero answer to WM_QUERYENDSESSION lets the session end.
  EXPECT_TRUE(SendMessageW(session, WM_QUERYENDSESSION, 0, 0));
  // The stop runs inside this message handling, so stop_thread is set before SendMessageW returns.
  SendMessageW(session, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(stop_thread, loop_thread);
  // Replaces the callback with one that does nothing, so later stops no longer write to this
  // test's locals.
  on_stop_signals([] {});
}

// The child half of ExitEndsTheProcessWithItsCode.
TEST(Win32ShellExit, Child) {
  // Outside the process ExitEndsTheProcessWithItsCode starts, the variable is unset and this test
  // skips.
  if (!std::getenv("TAVIK_SHELL_EXIT_CHILD")) GTEST_SKIP() << "run by ExitEndsTheProcessWithItsCode";
  auto shell = create_stand_in_shell({}, std::make_shared<StandInRecord>());
  ASSERT_TRUE(shell);
  (*shell)->run([&] { (*shell)->run_on_main_thread([&] { (*shell)->exit(42); }); });
  // Reached only if exit let run return instead of ending the process.
  ADD_FAILURE() << "the loop came back";
}

TEST(Win32ShellExit, ExitEndsTheProcessWithItsCode) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The child runs this same executable with only the Child test selected.
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=Win32ShellExit.Child";
  // Set before CreateProcessW, which passes this process's environment on to the child; cleared
  // afterwards so Child skips in this process.
  SetEnvironmentVariableW(L"TAVIK_SHELL_EXIT_CHILD", L"1");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableW(L"TAVIK_SHELL_EXIT_CHILD", nullptr);
  // Waits up to 60 s for the child; its exit code must then be the 42 passed to exit.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 42u);
  // Both handles from CreateProcessW belong to the caller and are closed here.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// No WebView2 Runtime can be installed here: the program's shell fails with
// the text start-up shows, at once.
TEST(WebView2Shell, WithoutARuntimeCreatingTheShellFailsWithTheReason) {
  auto started = std::chrono::steady_clock::now();
  // create_win32_shell, unlike create_stand_in_shell, needs a WebView2 Runtime, so with an empty
  // config it must fail and return the runtime error.
  auto shell = create_win32_shell({});
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error(), kNoWebView2Runtime);
  EXPECT_NE(shell.error().find("WebView2 Runtime is not installed"), std::string::npos);
  // A return within 10 s shows the failure is reported without waiting for a runtime.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace tavik::platform
