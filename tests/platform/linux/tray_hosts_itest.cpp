// The tray beside real tray hosts from Debian, on a private display and
// session bus with the hosts' configuration in a private HOME: XEmbed
// notification areas (lxpanel, tint2, trayer), a StatusNotifier host with its
// watcher (gtk-sni-tray-standalone --watcher) and one that hosts both
// (xfce4-panel's status tray). Each host is tried in each arrangement of a
// user's desktop: already running, started with the program, started a
// little after it, and killed (TERM, KILL) and started again while the
// program runs. Each time exactly one icon must be there: one item the
// watcher holds and no legacy icon, or one legacy icon docked and no other;
// and nothing the program logs as a warning.
//
// Each row runs TAVIK_TRAY_HOST_REPEATS times (3 by default; the measuring
// script scripts/measure-tray-hosts.sh runs 20 beside busy cores).
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/desktop_tray.h"
#include "platform/linux/tray_icon_count.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "windows/tray.h"

namespace tavik {
namespace {

enum class Kind { XEmbed, StatusNotifier, Both };

struct Host {
  const char* name;
  Kind kind;
  // The command, given the home folder that holds its configuration.
  std::function<std::vector<std::string>(const std::filesystem::path& home)> command;
};

const Host kHosts[] = {
    {"trayer", Kind::XEmbed,
     [](const std::filesystem::path&) {
       return std::vector<std::string>{"trayer", "--edge", "top", "--widthtype", "pixel", "--width", "200"};
     }},
    {"tint2", Kind::XEmbed,
     [](const std::filesystem::path& home) {
       return std::vector<std::string>{"tint2", "-c", (home / "tint2rc").string()};
     }},
    {"lxpanel", Kind::XEmbed,
     [](const std::filesystem::path&) {
       return std::vector<std::string>{"lxpanel", "--profile", "tavik"};
     }},
    {"gtk-sni-tray", Kind::StatusNotifier,
     [](const std::filesystem::path&) {
       return std::vector<std::string>{"gtk-sni-tray-standalone", "--watcher"};
     }},
    {"xfce4-panel", Kind::Both,
     [](const std::filesystem::path&) {
       return std::vector<std::string>{"xfce4-panel", "--disable-wm-check"};
     }},
};

// The hosts' configuration (tray_host_home: tint2's, lxpanel's profile, and
// xfce4-panel's panels in xfconf, which the private bus starts on demand with
// the bus's environment, so HOME is set before the bus starts).
void write_host_configuration(const std::filesystem::path& home) {
  std::filesystem::copy(std::string(TAVIK_SOURCE_DIR) + "/tests/platform/linux/tray_host_home", home,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// What a window manager publishes on the root: one desktop. Without it tint2
// polls for it once a second as it starts and as it ends (measured on Xvfb:
// it took the tray selection after 15 s and ended 12-14 s after a TERM;
// with it, 0.25 s and 0.13 s).
bool publish_one_desktop(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(c, &xcb_disconnect);
  if (xcb_connection_has_error(c)) return false;
  const char name[] = "_NET_NUMBER_OF_DESKTOPS";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
  if (!atom) return false;
  const uint32_t desktops = 1;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
      xcb_request_check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL,
                                                       32, 1, &desktops)),
      &std::free);
  return !error;
}

enum class Arrangement { HostFirst, StartedTogether, HostAfter, RestartedAfterTerm, RestartedAfterKill };

const char* name_of(Arrangement a) {
  switch (a) {
    case Arrangement::HostFirst: return "HostFirst";
    case Arrangement::StartedTogether: return "StartedTogether";
    case Arrangement::HostAfter: return "HostAfter";
    case Arrangement::RestartedAfterTerm: return "RestartedAfterTerm";
    case Arrangement::RestartedAfterKill: return "RestartedAfterKill";
  }
  return "";
}

int repeats() {
  const char* n = std::getenv("TAVIK_TRAY_HOST_REPEATS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

// Runs the main loop (the tray's) until done() or the limit.
template <class Done>
bool iterate_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Count {
  size_t items = 0;   // held by the watcher
  size_t docked = 0;  // legacy icons in a tray
  size_t legacy = 0;  // legacy icon windows, docked or not
  std::string text() const { return fmt::format("{} items, {} docked, {} legacy windows", items, docked, legacy); }
};

class Desk {
 public:
  Desk() {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    write_host_configuration(home_.path());
    display_ = std::make_unique<test::PrivateDisplay>();
    bus_ = std::make_unique<test::PrivateSessionBus>();
  }

  bool init() { return publish_one_desktop(display_->name()) && gtk_init_check(nullptr, nullptr); }
  const std::filesystem::path& home() const { return home_.path(); }

  Count count() const {
    Count c;
    c.items = test::registered_items(bus_->address()).size();
    c.docked = test::docked_legacy_icons(display_->name()).size();
    c.legacy = test::legacy_icons(display_->name()).size();
    return c;
  }

  // What one icon looks like beside this kind of host.
  static bool one_icon(Kind kind, const Count& c) {
    if (kind == Kind::XEmbed) return c.items == 0 && c.docked == 1 && c.legacy == 1;
    return c.items == 1 && c.legacy == 0;
  }

  // The host is up: its tray selection owned and, for a StatusNotifier host,
  // the watcher's name.
  bool host_ready(Kind kind) const {
    bool tray = test::tray_manager_present(display_->name());
    bool watcher = test::watcher_present(bus_->address());
    if (kind == Kind::XEmbed) return tray;
    if (kind == Kind::StatusNotifier) return watcher;
    return tray && watcher;
  }

  // Gone from the bus and the display: no watcher name, no tray selection.
  bool host_gone() const {
    return !test::tray_manager_present(display_->name()) && !test::watcher_present(bus_->address());
  }

 private:
  test::TempDir home_, runtime_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<test::PrivateSessionBus> bus_;
};

void kill_and_reap(test::ChildProcess& host, int signal_number) {
  ::kill(host.pid(), signal_number);
  host.wait(std::chrono::seconds(30));
}

// The program's warnings, and the toolkit's as the program logs them.
std::vector<std::string> warnings(const test::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.level == log::Level::Warn || line.level == log::Level::Error)
      out.push_back(line.target + ": " + line.message);
  }
  return out;
}

void keep_message(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer out) {
  static_cast<std::vector<std::string>*>(out)->push_back(std::string(domain ? domain : "") + ": " + message);
}

struct Row {
  const Host* host;
  Arrangement arrangement;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.host->name << " " << name_of(row.arrangement); }

class TrayBesideHost : public ::testing::TestWithParam<Row> {};

TEST_P(TrayBesideHost, ShowsExactlyOneIcon) {
  const Host& host = *GetParam().host;
  const Arrangement arrangement = GetParam().arrangement;
  Desk desk;
  ASSERT_TRUE(desk.init());
  test::LogCapture log;
  std::vector<std::string> toolkit;
  auto levels = GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
  std::vector<std::pair<const char*, guint>> handlers;
  for (const char* domain : {"Gdk", "Gtk", "GLib", "GLib-GIO", "GLib-GObject", "LIBDBUSMENU-GLIB", "LIBDBUSMENU-GTK"}) {
    handlers.emplace_back(domain, g_log_set_handler(domain, levels, keep_message, &toolkit));
  }
  const std::vector<std::string> command = host.command(desk.home());

  for (int round = 0; round < repeats(); ++round) {
    SCOPED_TRACE(fmt::format("round {}", round + 1));
    ASSERT_TRUE(iterate_until([&] { return desk.host_gone() && desk.count().items == 0; }))
        << "the last round's host or item stayed";
    std::unique_ptr<test::ChildProcess> running;
    auto start_host = [&] { running = std::make_unique<test::ChildProcess>(command); };
    // gtk-sni-tray-standalone now and then ends on its own as it starts (its
    // host's registration with its own watcher, just started, is answered
    // UnknownObject and the program stops on a pattern match failure): a
    // host that ended by itself is started again, at most 3 times a round.
    int host_ends = 0;
    auto host_alive = [&] {
      if (!running || running->running()) return true;
      if (++host_ends > 3) return false;
      start_host();
      return true;
    };
    auto wait_ready = [&] {
      return iterate_until([&] { return !host_alive() || desk.host_ready(host.kind); }, std::chrono::seconds(60)) &&
             host_ends <= 3;
    };
    auto wait_one = [&](Count& last) {
      return iterate_until([&] { return !host_alive() || Desk::one_icon(host.kind, last = desk.count()); },
                           std::chrono::seconds(60)) &&
             host_ends <= 3 && Desk::one_icon(host.kind, last);
    };

    if (arrangement != Arrangement::StartedTogether && arrangement != Arrangement::HostAfter) {
      start_host();
      ASSERT_TRUE(wait_ready()) << host.name << " did not come up";
    }
    if (arrangement == Arrangement::StartedTogether) start_host();
    auto made = platform::create_desktop_tray(tray_spec(std::make_shared<test::FakeShell>(), "KEY_RIGHTCTRL"));
    ASSERT_TRUE(made.ok()) << made.error();
    std::shared_ptr<TrayIcon> tray = *made;
    if (arrangement == Arrangement::HostAfter) {
      // Started while the tray is starting or just after: 0 to 500 ms.
      auto delay = std::chrono::milliseconds(round * 250 % 501);
      auto until = std::chrono::steady_clock::now() + delay;
      iterate_until([&] { return std::chrono::steady_clock::now() >= until; });
      start_host();
    }
    Count last;
    bool one = wait_one(last);
    ASSERT_TRUE(one) << "beside " << host.name << ": " << last.text() << "; the host ended by itself " << host_ends
                     << " times\n"
                     << log.text();

    if (arrangement == Arrangement::RestartedAfterTerm || arrangement == Arrangement::RestartedAfterKill) {
      kill_and_reap(*running, arrangement == Arrangement::RestartedAfterKill ? SIGKILL : SIGTERM);
      ASSERT_TRUE(iterate_until([&] { return desk.host_gone(); })) << host.name << " did not go";
      start_host();
      one = wait_one(last);
      ASSERT_TRUE(one) << "beside the restarted " << host.name << ": " << last.text() << "\n" << log.text();
    }
    // Whatever the tray had queued by then has run: still one.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    last = desk.count();
    // (Unless the host has ended by itself meanwhile: its icons went with it.)
    if (running->running()) {
      EXPECT_TRUE(Desk::one_icon(host.kind, last)) << "afterwards: " << last.text() << "\n" << log.text();
    }

    tray.reset();  // the icon goes with it
    made = Err(std::string("dropped"));
    running->stop(std::chrono::milliseconds(0));  // killed: the next round starts without it
  }
  for (auto [domain, h] : handlers) g_log_remove_handler(domain, h);
  EXPECT_EQ(warnings(log), std::vector<std::string>{});
  EXPECT_EQ(toolkit, std::vector<std::string>{});
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const Host& host : kHosts) {
    for (Arrangement a : {Arrangement::HostFirst, Arrangement::StartedTogether, Arrangement::HostAfter,
                          Arrangement::RestartedAfterTerm, Arrangement::RestartedAfterKill}) {
      out.push_back({&host, a});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(HostsAndArrangements, TrayBesideHost, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string host = info.param.host->name;
                           for (char& ch : host) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return host + "_" + name_of(info.param.arrangement);
                         });

}  // namespace
}  // namespace tavik
