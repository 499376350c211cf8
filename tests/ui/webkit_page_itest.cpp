// The page the executable carries, in the real GTK shell: every window shows
// the view for its label under the served policy (the configured one plus the
// script's hash), with no violation of it; the indicator's pill, over a
// compositor, shows nothing darker than itself.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/json_reader.h"
#include "lib/context/app_config.h"
#include "lib/context/asset_server.h"
#include "platform/linux/shell_fixture.h"
#include "support/x11_client/x11_desktop.h"
#include "windows/indicator_window.h"

namespace tavik::test {
namespace {

constexpr const char* kState =
    R"({"settings":{"backend_url":"https://tavik.example","hotkey":"KEY_RIGHTCTRL","language":"","onboarded":true,"autostart_set":true},"email":null,"hotkeys":[{"id":"KEY_RIGHTCTRL","label":"Right Ctrl"},{"id":"KEY_F9","label":"F9"}],"permissions":{"supported":true,"keyboards":1,"can_type":true,"ready":true,"setup_command":null,"can_run_setup":false,"accessibility":null,"input_monitoring":null,"microphone":"granted"},"status":{"state":"idle"},"microphone_error":null,"start_at_login":false,"version":"0.1.0"})";

// Records the page's policy violations from the very start of each document.
constexpr const char* kViolationProbe =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation',"
    " (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));";

// A busy machine can take long to start a web process; the waits are only
// guards against a hang.
constexpr std::chrono::seconds kPatience{120};

class BuiltPage : public ShellFixture {
 protected:
  void SetUp() override {
    // Every file the executable carries, as the program's own server gives it
    // (the page with the configured policy and the script's hash).
    AssetServer server(embedded_asset_table(), builtin_app_config().csp);
    for (const AssetEntry& e : server.table().asset_entries()) {
      auto r = server.serve(e.key);
      ASSERT_TRUE(r) << e.key;
      pages->extra[std::string(e.key)] = *r;
    }
    auto page = server.serve("/");
    ASSERT_TRUE(page && page->content_security_policy) << "no embedded page";
    pages->extra["/"] = *page;
    commands.add("get_state",
                 [](CommandContext&, const CommandArgs&) -> CommandResult { return parse_json(kState).value(); });
  }

  // With TAVIK_UI_SHOTS set, a picture of the view to look at (never compared).
  void snapshot(WebKitWebView* view, const std::string& name) {
    const char* dir = getenv("TAVIK_UI_SHOTS");
    if (!dir) return;
    struct Out {
      bool done = false;
      std::string path;
    } out{false, std::string(dir) + "/webkit-" + name + ".png"};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          if (cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            cairo_surface_write_to_png(shot, o->path.c_str());
            cairo_surface_destroy(shot);
          }
          o->done = true;
        },
        &out);
    EXPECT_TRUE(spin_until([&] { return out.done; }, kPatience));
  }

  std::string run(WebKitWebView* view, const std::string& script) { return evaluate(view, script, kPatience); }

  // Sends the status until the pill shows that state, its entrance over
  // (again and again: the page may be subscribing still).
  bool settled_in(WebKitWebView* view, const std::string& state, const std::string& status) {
    return spin_until(
        [&] {
          shell->emit("status", parse_json(status).value());
          return run(view,
                     "document.querySelector('.pill').dataset.state +"
                     " (document.getAnimations().some((a) => a.animationName === 'pill-in') ? ' entering' : '')") ==
                 state;
        },
        kPatience);
  }

  WebKitWebView* open(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.title = "page " + label;
    o.width = 460;
    o.height = 590;
    o.url = "index.html";
    EXPECT_TRUE(shell->create_window(o));
    WebKitWebView* view = view_of(toplevel(o.title));
    // Added before the main loop has run, so before the page's document exists.
    WebKitUserScript* probe = webkit_user_script_new(kViolationProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), probe);
    webkit_user_script_unref(probe);
    return view;
  }
};

TEST_F(BuiltPage, EachWindowShowsItsViewUnderThePolicy) {
  // Each window's view by an element only it has.
  const std::pair<const char*, const char*> windows[] = {
      {"indicator", ".pill"}, {"onboarding", "main.onboarding"}, {"settings", "[data-view=settings]"}};
  for (auto [label, view_selector] : windows) {
    SCOPED_TRACE(label);
    WebKitWebView* view = open(label);
    std::string marker = std::string("document.querySelector('") + view_selector + "') ? 'shown' : 'not yet'";
    ASSERT_TRUE(spin_until([&] { return page_loaded(label); }, kPatience));
    ASSERT_TRUE(spin_until([&] { return run(view, marker) == "shown"; }, kPatience));
    EXPECT_EQ(run(view, "document.documentElement.getAttribute('data-window')"), label);
    EXPECT_EQ(run(view, "location.origin"), "tavik://localhost");
    if (std::string(label) != "indicator") {
      EXPECT_TRUE(spin_until(
          [&] {
            return run(view, "[...document.fonts].map((f) => f.family + ' ' + f.status).sort().join()") ==
                   "Caprasimo loaded,Figtree loaded";
          },
          kPatience));
      EXPECT_EQ(run(view, "getComputedStyle(document.querySelector('.lockup')).backgroundImage.includes('on-light')"),
                "true");
    }
    EXPECT_EQ(run(view, "JSON.stringify(window.__violations)"), "[]");
    snapshot(view, label);
    // The policy is in force and the probe sees what it blocks.
    run(view,
        "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';"
        "document.head.append(s); 0");
    EXPECT_TRUE(spin_until([&] { return run(view, "String(window.__violations.length)") == "1"; }, kPatience));
    EXPECT_EQ(run(view, "String(window.inlineRan)"), "undefined");
  }
}

// The pill's own colour: nothing of it is darker.
constexpr uint32_t kPill = 0x17120d;
constexpr uint32_t kDesktop = 0x7f9faf;
// A drawn page reaches the screen within moments; only a guard against a hang.
constexpr std::chrono::seconds kScreenPatience{30};

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// With TAVIK_UI_SHOTS set, the screen's pixels as a picture to look at.
void write_shot(const std::vector<uint32_t>& px, int width, int height, const std::string& name) {
  const char* dir = getenv("TAVIK_UI_SHOTS");
  if (!dir) return;
  std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (uint32_t p : px) out << static_cast<char>(channel(p, 16)) << static_cast<char>(channel(p, 8)) << static_cast<char>(channel(p, 0));
}

TEST_F(BuiltPage, OverACompositorThePillShowsNothingDarkerThanItself) {
  // A transparent window shows what is under it only over a compositor.
  X11Desktop desktop(display->name());
  ASSERT_TRUE(desktop.connected());
  desktop.fill_root(kDesktop);
  ASSERT_TRUE(desktop.start_compositor());

  ASSERT_TRUE(create_indicator_window(*shell));
  WebKitWebView* view = view_of(toplevel("Tavik"));
  ASSERT_TRUE(spin_until([&] { return page_loaded("indicator"); }, kPatience));
  ASSERT_TRUE(spin_until([&] { return run(view, "String(!!document.querySelector('.pill'))") == "true"; }, kPatience));
  // Where the program places it on this screen.
  constexpr int kX = 720, kY = 922, kWidth = 480, kHeight = 96;
  ASSERT_TRUE(shell->set_position("indicator", kX, kY));
  ASSERT_TRUE(shell->show("indicator"));

  const std::pair<const char*, const char*> states[] = {
      {"listening", R"({"state":"listening"})"},
      {"transcribing", R"({"state":"transcribing"})"},
      {"error", R"({"state":"error","message":"The Tavik server is busy. Try again in a moment."})"},
  };
  for (bool dark : {false, true}) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    std::string scheme = dark ? "dark" : "light";
    ASSERT_TRUE(spin_until(
        [&] { return run(view, "matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'") == scheme; },
        kPatience));
    for (auto [state, status] : states) {
      SCOPED_TRACE(scheme + " " + state);
      // Through "idle", so that each state enters as it does in use and the
      // screen shows a fresh pill: first none at all.
      auto pixel = [&](const std::vector<uint32_t>& shot, int x, int y) {
        return shot[static_cast<size_t>(y * kWidth + x)];
      };
      auto pill_row_is_empty = [&](const std::vector<uint32_t>& shot) {
        for (int x = 0; x < kWidth; ++x) {
          if (pixel(shot, x, kHeight / 2) == kPill) return false;
        }
        return true;
      };
      shell->emit("status", parse_json(R"({"state":"idle"})").value());
      ASSERT_TRUE(
          spin_until([&] { return pill_row_is_empty(desktop.screen(kX, kY, kWidth, kHeight)); }, kScreenPatience))
          << "the hidden pill stays on the screen";
      ASSERT_TRUE(settled_in(view, state, status));
      if (std::string(state) == "listening") {
        // A voice: the beak opens and shuts, and the bird is drawn again
        // frame after frame, until it rests shut. First until the page
        // follows the level at all (it listens once the state is drawn).
        const std::string opening = "document.querySelector('.pill-bird .beak-lower').style.getPropertyValue('--open')";
        ASSERT_TRUE(spin_until(
            [&] {
              shell->emit("voice-level", parse_json("0.9").value());
              std::string open = run(view, opening);
              return !open.empty() && open != "0.000";
            },
            kPatience))
            << "the beak never followed the voice";
        for (int i = 0; i < 40; ++i) {
          shell->emit("voice-level", parse_json(i % 2 ? "0.1" : "0.9").value());
          spin_for(std::chrono::milliseconds(33));
        }
        shell->emit("voice-level", parse_json("0").value());
        ASSERT_TRUE(spin_until([&] { return run(view, opening) == "0.000"; }, kPatience));
      }
      // The pill's box in the window; on the screen, its colour from just
      // after the bird to just before its right end, and not beyond.
      std::string box = run(view,
                            "((r) => [r.left, r.top, r.width, r.height].map(Math.round).join(' '))"
                            "(document.querySelector('.pill').getBoundingClientRect())");
      int left = 0, top = 0, width = 0, height = 0;
      ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &left, &top, &width, &height), 4) << box;
      const int middle = top + height / 2;
      std::vector<uint32_t> px;
      ASSERT_TRUE(spin_until(
          [&] {
            px = desktop.screen(kX, kY, kWidth, kHeight);
            return pixel(px, left + 50, middle) == kPill && pixel(px, left + width - 6, middle) == kPill &&
                   pixel(px, left - 4, middle) != kPill && pixel(px, left + width + 4, middle) != kPill;
          },
          kScreenPatience))
          << "the pill never reached the screen";
      write_shot(px, kWidth, kHeight, "pill-" + scheme + "-" + state);
      std::string darker;
      int count = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          uint32_t p = px[static_cast<size_t>(y * kWidth + x)];
          bool dark_pixel = false;
          for (int shift : {16, 8, 0}) dark_pixel |= channel(p, shift) < channel(kPill, shift) - 2;
          if (!dark_pixel) continue;
          if (++count <= 8) darker += fmt::format(" ({}, {}) #{:06x}", x - left, y - top, p);
        }
      }
      EXPECT_EQ(count, 0) << "pixels darker than the pill, relative to the pill's corner:" << darker;
    }
  }
}

// How far a pixel's centre lies outside a rounded rectangle (negative: inside).
double outside(int x, int y, double left, double top, double width, double height, double radius) {
  const double cx = x + 0.5, cy = y + 0.5;
  const double dx = std::max({left + radius - cx, cx - (left + width - radius), 0.0});
  const double dy = std::max({top + radius - cy, cy - (top + height - radius), 0.0});
  return std::hypot(dx, dy) - radius;
}

// Without a compositor and with or without a window manager (which frames
// the window and must pass its shape on).
class UncompositedPill : public BuiltPage, public ::testing::WithParamInterface<bool> {};

TEST_P(UncompositedPill, TheWindowTakesThePillsShape) {
  // Where the pill's window is transparent, a screen without a compositor
  // would show black: the desktop must show there instead.
  const bool managed = GetParam();
  X11Desktop desktop(display->name());
  ASSERT_TRUE(desktop.connected());
  desktop.fill_root(kDesktop);
  if (managed) {
    ASSERT_TRUE(desktop.start_window_manager());
  }
  ASSERT_TRUE(create_indicator_window(*shell));
  GtkWindow* window = toplevel("Tavik");
  WebKitWebView* view = view_of(window);
  ASSERT_TRUE(spin_until([&] { return page_loaded("indicator"); }, kPatience));
  constexpr int kWidth = 480, kHeight = 96;
  ASSERT_TRUE(shell->set_position("indicator", 720, 922));
  const std::pair<const char*, const char*> states[] = {
      {"listening", R"({"state":"listening"})"},
      {"transcribing", R"({"state":"transcribing"})"},
      {"error", R"({"state":"error","message":"The Tavik server is busy. Try again in a moment. Then once more."})"},
      {"listening", R"({"state":"listening"})"},
  };
  // Where the window stands (a window manager may frame it elsewhere).
  int wx = 0, wy = 0;
  auto origin = [&] {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk) gdk_window_get_origin(gdk, &wx, &wy);
  };
  for (auto [state, status] : states) {
    SCOPED_TRACE(state);
    // Each state as it comes in use: the window shown for it.
    ASSERT_TRUE(shell->hide("indicator"));
    shell->emit("status", parse_json(status).value());
    ASSERT_TRUE(shell->show("indicator"));
    ASSERT_TRUE(settled_in(view, state, status));
    std::string box = run(view,
                          "((r) => [r.left, r.top, r.width, r.height].join(' '))"
                          "(document.querySelector('.pill').getBoundingClientRect())");
    double left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%lf %lf %lf %lf", &left, &top, &width, &height), 4) << box;
    const double radius = height / 2;
    // The desktop around the pill, the pill inside its outline (drawn: its
    // colour just before its right end), nothing else.
    std::string wrong;
    std::vector<uint32_t> px;
    const bool shaped = spin_until(
        [&] {
          origin();
          px = desktop.screen(wx, wy, kWidth, kHeight);
          wrong.clear();
          const int body = static_cast<int>(top + height / 2) * kWidth + static_cast<int>(left + width - 8);
          if (px[static_cast<size_t>(body)] != kPill) {
            wrong = " none: the pill is not drawn";
            return false;
          }
          int count = 0;
          for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
              const double d = outside(x, y, left, top, width, height, radius);
              const uint32_t p = px[static_cast<size_t>(y * kWidth + x)];
              const bool bad = d > 1 ? p != kDesktop : d < -1.5 && p == kDesktop;
              if (bad && ++count <= 8) wrong += fmt::format(" ({}, {}) #{:06x}", x, y, p);
            }
          }
          return count == 0;
        },
        kScreenPatience);
    write_shot(px, kWidth, kHeight, std::string("shaped-") + (managed ? "openbox-" : "bare-") + state);
    EXPECT_TRUE(shaped) << "pixels the wrong side of the pill's outline (window coordinates):" << wrong;
  }
  // Idle, and hidden: nothing of the window stays.
  shell->emit("status", parse_json(R"({"state":"idle"})").value());
  ASSERT_TRUE(shell->hide("indicator"));
  EXPECT_TRUE(spin_until(
      [&] {
        auto px = desktop.screen(wx, wy, kWidth, kHeight);
        return std::all_of(px.begin(), px.end(), [](uint32_t p) { return p == kDesktop; });
      },
      kScreenPatience))
      << "the hidden pill stays on the screen";
}

INSTANTIATE_TEST_SUITE_P(Desktops, UncompositedPill, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

// A new showing's first frame on the screen: never the last frame of the
// showing before (the pill as it was when hidden), over a compositor or not.
class NextShowing : public BuiltPage, public ::testing::WithParamInterface<bool> {};

TEST_P(NextShowing, StartsWithItsOwnStateNotTheLastOne) {
  X11Desktop desktop(display->name());
  ASSERT_TRUE(desktop.connected());
  desktop.fill_root(kDesktop);
  if (GetParam()) {
    ASSERT_TRUE(desktop.start_compositor());
  }
  ASSERT_TRUE(create_indicator_window(*shell));
  WebKitWebView* view = view_of(toplevel("Tavik"));
  ASSERT_TRUE(spin_until([&] { return page_loaded("indicator"); }, kPatience));
  constexpr int kX = 720, kY = 922, kWidth = 480, kHeight = 96;
  ASSERT_TRUE(shell->set_position("indicator", kX, kY));
  // The status line's part of the screen, right of the bird.
  auto text_of = [&](const std::vector<uint32_t>& px, int left, int top, int width, int height) {
    std::vector<uint32_t> text;
    for (int y = top + 4; y < top + height - 4; ++y) {
      for (int x = left + 56; x < left + width - 20; ++x) text.push_back(px[static_cast<size_t>(y * kWidth + x)]);
    }
    return text;
  };
  // The status line once it has stayed the same for a while on the screen,
  // and is not `other`; nothing if it never does.
  auto steady_text = [&](int left, int top, int width, int height, const std::vector<uint32_t>& other) {
    std::vector<uint32_t> last;
    int same = 0;
    bool settled = spin_until(
        [&] {
          auto text = text_of(desktop.screen(kX, kY, kWidth, kHeight), left, top, width, height);
          bool drawn = text != other && std::count(text.begin(), text.end(), kPill) > 0;
          same = drawn && text == last ? same + 1 : 0;
          last = std::move(text);
          spin_for(std::chrono::milliseconds(20));
          return same == 10;
        },
        kScreenPatience);
    return settled ? last : std::vector<uint32_t>();
  };
  std::vector<uint32_t> listening;
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("showing " + std::to_string(round));
    // A dictation's end: transcribing, drawn, then idle and hidden.
    ASSERT_TRUE(shell->show("indicator"));
    ASSERT_TRUE(settled_in(view, "transcribing", R"({"state":"transcribing"})"));
    std::string box = run(view,
                          "((r) => [r.left, r.top, r.width, r.height].map(Math.round).join(' '))"
                          "(document.querySelector('.pill').getBoundingClientRect())");
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &left, &top, &width, &height), 4) << box;
    // Its last frame: on the screen, the same for a while, and not the
    // listening pill that the screen may show for a moment longer.
    std::vector<uint32_t> last = steady_text(left, top, width, height, listening);
    ASSERT_FALSE(last.empty()) << "the transcribing pill never settled on the screen";
    shell->emit("status", parse_json(R"({"state":"idle"})").value());
    ASSERT_TRUE(shell->hide("indicator"));
    spin_for(std::chrono::milliseconds(300));
    // The next press: the status, then the show, as the indicator does.
    shell->emit("status", parse_json(R"({"state":"listening"})").value());
    ASSERT_TRUE(shell->show("indicator"));
    int frames = 0, stale = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      ++frames;
      if (text_of(desktop.screen(kX, kY, kWidth, kHeight), left, top, width, height) == last) ++stale;
    }
    EXPECT_EQ(stale, 0) << "of " << frames << " looks at the screen, these showed the last showing's pill";
    ASSERT_TRUE(settled_in(view, "listening", R"({"state":"listening"})"));
    listening = steady_text(left, top, width, height, last);
    ASSERT_FALSE(listening.empty()) << "the listening pill never settled on the screen";
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, NextShowing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OverACompositor" : "WithoutACompositor"; });

// A hidden pill's window goes only once its page has drawn nothing, and so
// the web view keeps no frame of the showing: WebKit's first frame of a
// next showing is drawn from the page as it was when hidden, and over a
// compositor the next showing shows at once. A page that keeps what it
// draws (an error hidden when its time is up) goes all the same.
TEST_F(BuiltPage, AHiddenPillGoesOnceItsPageHasDrawnNothing) {
  ASSERT_TRUE(create_indicator_window(*shell));
  GtkWindow* window = toplevel("Tavik");
  WebKitWebView* view = view_of(window);
  ASSERT_TRUE(spin_until([&] { return page_loaded("indicator"); }, kPatience));
  // What the page reported and when the window went, in their order.
  std::vector<std::string> seen;
  auto on_report = +[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    static_cast<std::vector<std::string>*>(data)->push_back(std::string("report ") + (text ? text : ""));
    g_free(text);
  };
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  gulong report_handler =
      g_signal_connect(content, "script-message-received::tavikOutline", G_CALLBACK(on_report), &seen);
  gulong unmap_handler = g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                            static_cast<std::vector<std::string>*>(data)->push_back("gone");
                                          }),
                                          &seen);
  auto listing = [&] {
    std::string out;
    for (const auto& s : seen) out += "\n  " + s;
    return out;
  };
  struct Hiding {
    const char* name;
    const char* status;  // shown
    bool idle_first;     // the status turns idle before the hide
  };
  const Hiding hidings[] = {
      {"listening, then idle", R"({"state":"listening"})", true},
      {"transcribing, then idle", R"({"state":"transcribing"})", true},
      {"an error, then idle", R"({"state":"error","message":"The Tavik server is busy."})", true},
      {"an error whose time is up", R"({"state":"error","message":"The Tavik server is busy."})", false},
  };
  for (const Hiding& h : hidings) {
    SCOPED_TRACE(h.name);
    const std::string state = parse_json(h.status).value().find("state")->as_string();
    ASSERT_TRUE(shell->show("indicator"));
    ASSERT_TRUE(settled_in(view, state, h.status));
    // Drawn and reported.
    ASSERT_TRUE(spin_until([&] { return !seen.empty() && seen.back() != "report null"; }, kPatience)) << listing();
    seen.clear();
    if (h.idle_first) shell->emit("status", parse_json(R"({"state":"idle"})").value());
    ASSERT_TRUE(shell->hide("indicator"));
    seen.push_back("hidden");
    ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(window)); }, kPatience)) << listing();
    // The shell hears the report before this test does: the window goes
    // as the report of nothing is handled, just before the test sees it.
    const auto gone = std::find(seen.begin(), seen.end(), "gone");
    ASSERT_NE(gone, seen.end()) << listing();
    EXPECT_LT(std::find(seen.begin(), seen.end(), "hidden"), gone) << "went at the hide itself:" << listing();
    if (h.idle_first) {
      EXPECT_TRUE(gone + 1 != seen.end() && gone[1] == "report null")
          << "went other than as the page reported drawing nothing:" << listing();
    }
  }
  g_signal_handler_disconnect(window, unmap_handler);
  g_signal_handler_disconnect(content, report_handler);
}

// The shell paints the page's background before the page draws; it must be
// the one the page then draws, in either colour scheme.
TEST_F(BuiltPage, ThePageDrawsTheBackgroundTheShellPaintsBeforeIt) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    WebKitWebView* view = open("settings");
    ASSERT_TRUE(spin_until([&] { return run(view, "String(!!document.querySelector('main.settings'))") == "true"; },
                           kPatience));
    platform::Rgb c = dark ? kPageBackground.dark : kPageBackground.light;
    EXPECT_EQ(run(view, "getComputedStyle(document.documentElement).backgroundColor"),
              "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")");
    ASSERT_TRUE(shell->close("settings"));
    ASSERT_TRUE(spin_until([&] { return !toplevel("page settings"); }));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
}  // namespace tavik::test
