// The windows of the GTK shell among the other clients of their display: a
// window manager that must keep the indicator on every workspace each time it
// shows, and a program that destroys a window of the shell.

#include <algorithm>
#include <thread>

#include "core/log.h"
#include "support/log_capture.h"
#include "support/x11_client/x11_desktop.h"

#include "shell_fixture.h"
#include "windows/indicator_window.h"
#include "windows/show_window.h"

// Last: Xlib's macros clash with names above.
#include <gdk/gdkx.h>

namespace tavik::test {
namespace {

using OtherClients = ShellFixture;

unsigned long xid_of(GtkWindow* w) { return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w))); }

TEST_F(OtherClients, TheIndicatorIsOnEveryWorkspaceEachTimeItShows) {
  X11Desktop desktop(display->name());
  ASSERT_TRUE(desktop.connected());
  ASSERT_TRUE(desktop.start_window_manager());
  ASSERT_TRUE(create_indicator_window(*shell));
  GtkWindow* w = toplevel("Tavik");
  ASSERT_TRUE(w);
  gtk_widget_realize(GTK_WIDGET(w));
  const unsigned long xid = xid_of(w);

  // Dictation after dictation: shown from another thread as the engine does,
  // the workspace changed under it while it shows, then hidden. The last
  // rounds show it again at once, before the window manager has even seen
  // the hide: its late farewell to the window wipes what a show asked for.
  for (unsigned long round = 0; round < 10; ++round) {
    SCOPED_TRACE("show " + std::to_string(round + 1));
    std::thread([&] { EXPECT_TRUE(shell->show("indicator")); }).join();
    // Viewable once the window manager has taken it on; on every workspace
    // once it has done what the shell asked.
    ASSERT_TRUE(spin_until([&] { return desktop.viewable(xid); }))
        << "mapped by GTK: " << gtk_widget_get_mapped(GTK_WIDGET(w)) << ", on workspace "
        << desktop.workspace_of(xid).value_or(0) << " of current " << desktop.current_workspace().value_or(0);
    EXPECT_TRUE(spin_until([&] { return desktop.workspace_of(xid) == kAllWorkspaces; }))
        << "on workspace " << desktop.workspace_of(xid).value_or(0);

    const unsigned long next = (round + 1) % 4;
    desktop.switch_workspace(next);
    ASSERT_TRUE(desktop.window_manager_caught_up());
    ASSERT_EQ(desktop.current_workspace(), next);
    EXPECT_TRUE(desktop.viewable(xid)) << "gone with the workspace it was shown on";

    ASSERT_TRUE(shell->hide("indicator"));
    if (round < 4) {
      ASSERT_TRUE(spin_until([&] { return !desktop.viewable(xid); }));
    }
  }
}

TEST_F(OtherClients, AWindowDestroyedByAnotherProgramIsClosedAndCanOpenAgain) {
  // No window manager: the toolkit's own handling is all there is.
  LogCapture log;
  X11Desktop other(display->name());
  ASSERT_TRUE(other.connected());
  auto loads = [&] {
    std::lock_guard lock(mu);
    return std::count(loaded.begin(), loaded.end(), "settings");
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("window " + std::to_string(round));
    show_window(*shell, kSettingsWindow);
    GtkWindow* w = toplevel(std::string(kSettingsWindow.title));
    ASSERT_TRUE(w);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)) && loads() == round; }));
    const unsigned long xid = xid_of(w);

    other.destroy(xid);
    ASSERT_TRUE(spin_until([&] { return !shell->window_exists("settings"); })) << "still listed after its end";
    // Requests for the gone window answer as for a closed one, from any thread.
    std::thread([&] {
      auto shown = shell->show("settings");
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error(), "no window has the label \"settings\"");
    }).join();
  }
  // The toolkit's own word on it reaches the log under the default filter.
  bool told = false;
  for (const auto& line : log.lines()) {
    told |= line.level == log::Level::Warn && line.target == "tavik_lib::windows" &&
            line.message.find("destroyed") != std::string::npos;
  }
  EXPECT_TRUE(told) << log.text();
}

}  // namespace
}  // namespace tavik::test
