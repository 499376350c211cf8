// The windows of the GTK shell: their properties, the requests made of them
// from any thread, and their registry.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

#include "core/log.h"
#include "support/log_capture.h"
#include "support/process_family.h"

#include "shell_fixture.h"
#include "windows/indicator_window.h"
#include "windows/show_window.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace tavik::test {
namespace {

using Windows = ShellFixture;

// This process's WebKit web processes.
std::set<pid_t> web_processes() {
  std::set<pid_t> out;
  // The match is by prefix because the kernel keeps at most 15 characters of a process name, so
  // WebKitWebProcess shows up cut short.
  for (const auto& p : family_footprint(::getpid())) {
    if (p.name.starts_with("WebKitWebProces")) out.insert(p.pid);
  }
  return out;
}

WindowOptions settings_window() {
  // Only the label and title are set; every other option keeps the default of WindowOptions.
  WindowOptions o;
  o.label = "settings";
  o.title = "Tavik Settings";
  return o;
}

// The number of rectangles in the window's input shape (0: click-through).
int input_rectangles(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  Display* dpy = GDK_WINDOW_XDISPLAY(gw);
  // count starts at -1 so that a call which fills nothing cannot pass for the click-through answer
  // of 0.
  int count = -1, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, GDK_WINDOW_XID(gw), ShapeInput, &count, &ordering);
  // Only the count is kept; the rectangles themselves are freed straight away.
  if (rects) XFree(rects);
  return count;
}

TEST_F(Windows, SettingsAndOnboardingOpenCentredAtTheirSize) {
  show_window(*shell, kSettingsWindow);
  show_window(*shell, kOnboardingWindow);
  for (const WindowSpec& spec : {kSettingsWindow, kOnboardingWindow}) {
    GtkWindow* w = toplevel(std::string(spec.title));
    ASSERT_TRUE(w) << spec.label;
    // Size and position are read only after the window is mapped.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_get_position(w, &x, &y);
    EXPECT_EQ(width, spec.width) << spec.label;
    EXPECT_EQ(height, spec.height) << spec.label;
    // The display is 1920×1080, so a width of 800 would be centred at x = (1920 - 800) / 2 = 560.
    EXPECT_EQ(x, (1920 - static_cast<int>(spec.width)) / 2) << spec.label;
    EXPECT_EQ(y, (1080 - static_cast<int>(spec.height)) / 2) << spec.label;
    EXPECT_FALSE(gtk_window_get_resizable(w));
    EXPECT_TRUE(gtk_window_get_decorated(w));
    EXPECT_TRUE(gtk_window_get_accept_focus(w));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(w));
  }
  // Asked again, an open window comes back instead of a second one.
  show_window(*shell, kSettingsWindow);
  // A toplevel may have no title, hence the null check before comparing.
  int settings = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const gchar* t = gtk_window_get_title(GTK_WINDOW(l->data));
    settings += t && std::string(t) == "Tavik Settings";
  }
  // Only the list is freed, not the windows it names.
  g_list_free(all);
  EXPECT_EQ(settings, 1);
}

// The colour at the middle of the window, as the X server holds it.
unsigned middle_colour(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  // 0x1000000 is one past the largest 24-bit colour, so this failure value never equals any colour
  // from rgb_of.
  if (!gw) return 0x1000000;
  int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
  // A 1×1 capture taken at the centre of the window.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, width / 2, height / 2, 1, 1);
  if (!shot) return 0x1000000;
  const guint8* px = gdk_pixbuf_read_pixels(shot);
  // The first three bytes are packed as 0xRRGGBB: bytes 0x12, 0x34, 0x56 give 0x123456.
  unsigned rgb = (px[0] << 16) | (px[1] << 8) | px[2];
  g_object_unref(shot);
  return rgb;
}

// Uses the same packing as middle_colour, so the two values compare directly.
unsigned rgb_of(platform::Rgb c) { return (c.r << 16) | (c.g << 8) | c.b; }

// The report page paints no background of its own: what shows is what the
// shell paints behind every page until it draws, so a window opens in the
// page's colour of the scheme and never flashes white, and follows a change
// of the scheme while it is open.
TEST_F(Windows, AnOpaqueWindowShowsThePageBackgroundOfTheColourScheme) {
  GtkSettings* gtk = gtk_settings_get_default();
  const struct {
    const char* what;
    bool dark_at_open;
    bool dark_later;
  } cases[] = {{"light", false, false}, {"dark", true, true}, {"light, then dark", false, true},
               {"dark, then light", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the window is shown, so the window opens in this scheme.
    g_object_set(gtk, "gtk-application-prefer-dark-theme", c.dark_at_open, nullptr);
    show_window(*shell, kSettingsWindow);
    GtkWindow* w = toplevel(std::string(kSettingsWindow.title));
    ASSERT_TRUE(w);
    unsigned at_open = rgb_of(c.dark_at_open ? kPageBackground.dark : kPageBackground.light);
    // The colour must hold once the page has loaded, not only before it draws.
    EXPECT_TRUE(spin_until([&] { return page_loaded("settings") && middle_colour(w) == at_open; }))
        << std::hex << middle_colour(w);
    g_object_set(gtk, "gtk-application-prefer-dark-theme", c.dark_later, nullptr);
    unsigned later = rgb_of(c.dark_later ? kPageBackground.dark : kPageBackground.light);
    EXPECT_TRUE(spin_until([&] { return middle_colour(w) == later; })) << std::hex << middle_colour(w);
    // The window is closed and its toplevel waited out, so the next case's lookup finds the new
    // window.
    ASSERT_TRUE(shell->close("settings"));
    ASSERT_TRUE(spin_until([&] { return !toplevel(std::string(kSettingsWindow.title)); }));
    std::lock_guard lock(mu);
    // Loads are cleared under mu, so this case's load cannot satisfy page_loaded in the next case.
    loaded.clear();
  }
  // The light preference is restored for the tests that follow.
  g_object_set(gtk, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST_F(Windows, EveryWindowGetsTheDefaultIcon) {
  show_window(*shell, kSettingsWindow);
  GtkWindow* w = toplevel(std::string(kSettingsWindow.title));
  ASSERT_TRUE(w);
  // An icon set on the window itself would hide whether the default icon is in use.
  EXPECT_FALSE(gtk_window_get_icon(w)) << "no icon of its own";
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 1);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const guint8* px = gdk_pixbuf_read_pixels(icon);
  // A 2×1 RGBA icon holds 2 pixels × 4 bytes = 8 bytes, compared whole against kTestIcon.
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), kTestIcon.rgba);
  // Only the list is freed, not the pixbufs in it.
  g_list_free(icons);
}

TEST_F(Windows, TheIndicatorIsATransparentUnfocusedOverlay) {
  ASSERT_TRUE(create_indicator_window(*shell));
  GtkWindow* w = toplevel("Tavik");
  ASSERT_TRUE(w);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(w))) << "created hidden";
  EXPECT_FALSE(gtk_window_get_decorated(w));
  EXPECT_FALSE(gtk_window_get_accept_focus(w));
  EXPECT_FALSE(gtk_window_get_focus_on_map(w));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(w));
  EXPECT_TRUE(gtk_window_get_resizable(w));
  EXPECT_TRUE(gtk_widget_get_app_paintable(GTK_WIDGET(w)));
  // A depth of 32 bits gives the window an alpha channel to be transparent with.
  EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(w))), 32) << "a visual with alpha";
  GdkRGBA background;
  webkit_web_view_get_background_color(view_of(w), &background);
  EXPECT_EQ(background.alpha, 0.0);
  EXPECT_FALSE(gtk_widget_get_can_focus(GTK_WIDGET(view_of(w))));
  // The page must load even though the window was never shown.
  ASSERT_TRUE(spin_until([&] { return page_loaded("indicator"); })) << "a hidden window loads its page too";

  // Shown, moved and made click-through from another thread, as the
  // dictation threads do.
  std::thread([&] {
    // All three requests come from a thread other than the main one, and the checks begin only
    // after it is joined.
    EXPECT_TRUE(shell->set_position("indicator", 720, 922));
    EXPECT_TRUE(shell->show("indicator"));
    EXPECT_TRUE(shell->set_ignore_cursor_events("indicator", true));
  }).join();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
  int x = 0, y = 0;
  // The position is polled until it matches rather than read once.
  EXPECT_TRUE(spin_until([&] {
    gtk_window_get_position(w, &x, &y);
    return x == 720 && y == 922;
  })) << "at " << x << "," << y;
  // No input rectangles means clicks pass through the window.
  EXPECT_EQ(input_rectangles(w), 0);
  ASSERT_TRUE(shell->set_ignore_cursor_events("indicator", false));
  // Read right after the call with no waiting, so undoing click-through takes effect at once; one
  // rectangle is expected.
  EXPECT_EQ(input_rectangles(w), 1);

  ASSERT_TRUE(shell->hide("indicator"));
  // A transparent window goes once its page has drawn nothing, or a while after.
  EXPECT_TRUE(spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(w)); }));
}

TEST_F(Windows, RequestsFromOtherThreadsAndTheRegistry) {
  // A creation from another thread waits until the main thread has made it.
  std::optional<Result<void, std::string>> made, twice;
  std::thread maker([&] {
    made = shell->create_window(settings_window());
    twice = shell->create_window(settings_window());
  });
  // Polled before joining, because the maker's calls wait on the main thread and a plain join
  // would hold that thread.
  ASSERT_TRUE(spin_until([&] { return twice.has_value(); }));
  maker.join();
  ASSERT_TRUE(made && *made);
  // The second creation with the same label must fail, while the first still stands.
  ASSERT_TRUE(twice && !*twice);
  EXPECT_EQ(twice->error(), "a window with the label \"settings\" already exists");
  EXPECT_TRUE(shell->window_exists("settings"));

  // The outer optional says the asker has finished; the inner one says a primary monitor was
  // found.
  std::optional<std::optional<MonitorGeometry>> monitor;
  std::thread asker([&] { monitor = shell->primary_monitor(); });
  ASSERT_TRUE(spin_until([&] { return monitor.has_value(); }));
  asker.join();
  ASSERT_TRUE(monitor->has_value());
  EXPECT_EQ((**monitor).x, 0);
  EXPECT_EQ((**monitor).y, 0);
  // These match the 1920×1080 display the centring test relies on.
  EXPECT_EQ((**monitor).width, 1920u);
  EXPECT_EQ((**monitor).height, 1080u);
  EXPECT_EQ((**monitor).scale_factor, 1.0);

  // The user's close button destroys the window; its registry entry goes.
  gtk_window_close(toplevel("Tavik Settings"));
  ASSERT_TRUE(spin_until([&] { return !shell->window_exists("settings"); }));
  auto gone = shell->show("settings");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "no window has the label \"settings\"");
  // Once its entry is gone, the label is free to be used again.
  EXPECT_TRUE(shell->create_window(settings_window())) << "and it can be made again";
}

TEST_F(Windows, APageWhoseWebProcessDiedIsLoadedAgainWithAWarning) {
  LogCapture log;
  show_window(*shell, kSettingsWindow);
  // Counts the loads of the settings page recorded in loaded, under mu.
  auto loads = [&] {
    std::lock_guard lock(mu);
    return std::count(loaded.begin(), loaded.end(), "settings");
  };
  ASSERT_TRUE(spin_until([&] { return loads() == 1; }));
  // Ending the web process must make the shell load the page a second time.
  webkit_web_view_terminate_web_process(view_of(toplevel("Tavik Settings")));
  ASSERT_TRUE(spin_until([&] { return loads() == 2; })) << "the page came back";
  bool warned = false;
  for (const auto& line : log.lines()) {
    warned |= line.level == log::Level::Warn && line.target == "tavik_lib::windows" &&
              line.message == "the web process of the settings window was ended; loading the page again";
  }
  EXPECT_TRUE(warned) << log.text();
}

TEST_F(Windows, TheIndicatorHasAWebProcessOfItsOwn) {
  // The same count as above, per label.
  auto loads = [&](const char* label) {
    std::lock_guard lock(mu);
    return std::count(loaded.begin(), loaded.end(), label);
  };
  show_window(*shell, kSettingsWindow);
  // Waiting for exactly one web process means settings_process holds only the settings page's
  // process.
  ASSERT_TRUE(spin_until([&] { return loads("settings") == 1 && web_processes().size() == 1; }));
  const std::set<pid_t> settings_process = web_processes();
  ASSERT_TRUE(create_indicator_window(*shell));
  ASSERT_TRUE(spin_until([&] { return loads("indicator") == 1; }));
  std::set<pid_t> indicator_process;
  // The processes not in the settings set are the indicator's.
  for (pid_t p : web_processes()) {
    if (!settings_process.count(p)) indicator_process.insert(p);
  }
  EXPECT_EQ(indicator_process.size(), 1u) << "the indicator's page runs in a process of its own";
}

TEST_F(Windows, ExitEndsTheProcessAfterTheLogWhileOtherThreadsRun) {
  // The child is a fork of this process: it must not start a desktop of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Noisy {
    // The expected stderr must end with "last words\n", so any output from this destructor after
    // the log line would fail the test.
    ~Noisy() { std::fputs("a static destructor ran\n", stderr); }
  };
  EXPECT_EXIT(
      {
        static Noisy noisy;
        std::thread([] {
          // A detached thread that never ends, so exit has to end the process while other threads
          // are still running.
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
        log::warn("tavik_lib", "last words");
        shell->exit(3);
      },
      ::testing::ExitedWithCode(3), "last words\n$");
}

}  // namespace
}  // namespace tavik::test
