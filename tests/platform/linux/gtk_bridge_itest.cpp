// The page bridge in real web views: commands, events, the page's policy and
// the refusal of other origins.

#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace tavik::test {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }

WindowOptions window(const std::string& label) {
  WindowOptions o;
  o.label = label;
  o.title = "test " + label;
  o.width = 400;
  o.height = 300;
  return o;
}

// The web processes that this process started.
int web_processes() {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string pid, comm, state;
    pid_t ppid = 0;
    if (stat >> pid >> comm >> state >> ppid && ppid == getpid() && comm == "(WebKitWebProces)") ++count;
  }
  closedir(proc);
  return count;
}

// A real click, as the user's mouse makes it, at a point of the widget.
void click(GtkWidget* widget, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  Display* dpy = GDK_WINDOW_XDISPLAY(window);
  XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XFlush(dpy);
}

// Windows of the desktop (not popups such as a link's tooltip).
size_t toplevels() {
  GList* all = gtk_window_list_toplevels();
  size_t n = 0;
  for (GList* l = all; l; l = l->next) n += gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL;
  g_list_free(all);
  return n;
}

class Bridge : public ShellFixture {
 protected:
  void open(const std::string& label) {
    ASSERT_TRUE(shell->create_window(window(label)));
    wait_report(label, "ready");
  }
};

TEST_F(Bridge, APageInvokesCommandsAndGetsResultsOrPlainErrors) {
  ASSERT_TRUE(shell->create_window(window("settings")));
  JsonValue loaded = wait_report("settings", "loaded");
  EXPECT_EQ(to_json(loaded),
            R"({"window":"settings","webview":"settings","inlineRan":false,"origin":"tavik://localhost"})")
      << "labels are there at once; the inline script was blocked by the page's policy";
  wait_report("settings", "ready");

  control("settings", "echo", json(R"({"args":{"value":{"a":[1,"two",null],"b":"ünï \"q\""}}})"));
  EXPECT_EQ(to_json(wait_report("settings", "echo")), R"({"a":[1,"two",null],"b":"ünï \"q\""})");

  control("settings", "fail");
  EXPECT_EQ(to_json(wait_report("settings", "fail")), R"({"type":"string","value":"The request was rejected."})");

  for (const char* command : {"plugin:window|close", "no_such_command"}) {
    control("settings", "refused", json(std::string(R"({"command":")") + command + "\"}"));
    std::string expected = std::string("plugin:window|close") == command
                               ? "\"Command plugin:window|close not allowed by ACL\""
                               : "\"Command no_such_command not found\"";
    EXPECT_EQ(to_json(wait_report("settings", "refused")), expected);
  }
}

TEST_F(Bridge, EventsReachEveryListenerOfEveryWindowAndNoneAfterUnlisten) {
  open("settings");
  open("onboarding");
  EXPECT_EQ(web_processes(), 1) << "the views share one web process";

  shell->emit("ping", json(R"({"n":1})"));
  EXPECT_EQ(to_json(wait_report("settings", "ping")), R"({"n":1})");
  EXPECT_EQ(to_json(wait_report("onboarding", "ping")), R"({"n":1})");

  control("settings", "unlisten");
  wait_report("settings", "unlistened");
  shell->emit("ping", json(R"({"n":2})"));
  EXPECT_EQ(to_json(wait_report("onboarding", "ping")), R"({"n":2})");

  // Events reach a page in the order they were emitted, so by the time a
  // later one arrives an earlier ping would have been seen.
  control("*", "pings");
  EXPECT_EQ(to_json(wait_report("settings", "pings")), R"([{"n":1}])");
  EXPECT_EQ(to_json(wait_report("onboarding", "pings")), R"([{"n":1},{"n":2}])");

  // A closed window's listeners go with it; the other one still hears.
  ASSERT_TRUE(shell->close("onboarding"));
  ASSERT_TRUE(spin_until([&] { return !shell->window_exists("onboarding"); }));
  shell->emit("ping", json(R"({"n":3})"));
  control("settings", "pings");
  EXPECT_EQ(to_json(wait_report("settings", "pings")), R"([{"n":1}])");
}

TEST_F(Bridge, PagesStayOnTheProgramsOriginAndOpenNoWindows) {
  LogCapture log;
  auto refusals = [&] {
    size_t n = 0;
    for (const auto& l : log.lines()) {
      n += l.message == "refused a navigation of the settings page away from the program's pages";
    }
    return n;
  };
  open("settings");
  size_t loads = loaded.size();
  // Loopback addresses: nothing leaves the machine even if a refusal failed.
  size_t refused = 0;
  for (const char* to : {"http://127.0.0.1:39999/elsewhere", "tavik://elsewhere/index.html", "about:blank"}) {
    control("settings", "navigate", json(std::string(R"({"url":")") + to + R"("})"));
    wait_report("settings", "navigating");
    ASSERT_TRUE(spin_until([&] { return refusals() == refused + 1; })) << to << ": no decision on the navigation";
    ++refused;
    control("settings", "where");
    EXPECT_EQ(to_json(wait_report("settings", "where")), R"("tavik://localhost/index.html")")
        << to << ": still the same document, listeners and all";
  }
  EXPECT_EQ(loaded.size(), loads) << "no other document was loaded";

  // A click on a link that opens a new window opens nothing: neither the
  // program's own page nor a web address (the pages open web pages only
  // through the program's own commands).
  GtkWindow* top = toplevel("test settings");
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(top)); }));
  size_t windows = toplevels();
  for (const char* url : {"/index.html", "http://127.0.0.1:39999/signup", "https://127.0.0.1:39999/signup"}) {
    control("settings", "link", json(std::string(R"({"url":")") + url + R"("})"));
    wait_report("settings", "linked");
    click(GTK_WIDGET(view_of(top)), 20, 20);
    wait_report("settings", "clicked");
    ASSERT_TRUE(spin_until([&] { return refusals() == refused + 1; })) << url << ": no decision on the new window";
    ++refused;
  }
  EXPECT_EQ(toplevels(), windows) << "no window was opened";
  EXPECT_EQ(refusals(), 6u) << "three navigations and three new windows";
}

}  // namespace
}  // namespace tavik::test
