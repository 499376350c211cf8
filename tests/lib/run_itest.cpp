// The program as the user starts it: one running instance, later launches
// handing over to it, and the stops of a start that cannot go on.

#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/display.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/file_holder.h"
#include "support/private_pulse.h"
#include "support/sanitizer_env.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_client.h"
#include "support/x11_client/x11_desktop.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kGuard = 90s;  // hang guard only (a busy machine starts the program slowly)

class Program : public ::testing::Test {
 protected:
  Program() {
    for (auto sub : {"config", "data", "cache", "run"}) {
      fs::create_directories(home / sub);
      fs::permissions(home / sub, fs::perms::owner_all);
    }
    env = {{"HOME", home.path().string()},
           {"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_DATA_HOME", (home / "data").string()},
           {"XDG_CACHE_HOME", (home / "cache").string()},
           {"XDG_RUNTIME_DIR", (home / "run").string()},
           {"GDK_BACKEND", "x11"},
           {"NO_AT_BRIDGE", "1"},
           // As root in a container, WebKit's sandbox cannot start.
           {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
           {"UBSAN_OPTIONS", test::ubsan_options_for_program()}};
  }

  std::unique_ptr<test::ChildProcess> launch(std::vector<std::string> args = {}) {
    args.insert(args.begin(), TAVIK_PROGRAM);
    return std::make_unique<test::ChildProcess>(args, env);
  }

  // Windows with this title on the display, as another client sees them.
  static int windows_titled(const std::string& title) {
    FILE* p = popen("xwininfo -root -tree 2>/dev/null", "r");
    if (!p) return -1;
    std::string needle = "\"" + title + "\":";
    int count = 0;
    char line[1024];
    while (fgets(line, sizeof line, p)) count += std::strstr(line, needle.c_str()) != nullptr;
    pclose(p);
    return count;
  }

  // Whether that process holds a lock on the file (from /proc/locks, which
  // lists "N: FLOCK ADVISORY WRITE pid major:minor:inode start end").
  static bool holds_lock(pid_t pid, const fs::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream in(line);
      std::string n, kind, advisory, mode, device;
      pid_t owner = 0;
      if (!(in >> n >> kind >> advisory >> mode >> owner >> device)) continue;
      auto colon = device.rfind(':');
      if (kind == "FLOCK" && owner == pid && colon != std::string::npos &&
          device.substr(colon + 1) == std::to_string(st.st_ino)) {
        return true;
      }
    }
    return false;
  }

  // A launch whose standard error the test reads.
  std::unique_ptr<test::ChildProcess> launch_logging(std::vector<std::string> args = {}) {
    args.insert(args.begin(), TAVIK_PROGRAM);
    return std::make_unique<test::ChildProcess>(args, env, /*fd_to_child=*/2, /*quiet=*/false);
  }

  // Reads standard error until a line holds the text; what was read goes to `log`.
  static bool wait_for_line(test::ChildProcess& p, const std::string& text, std::string& log) {
    while (auto line = p.read_line(180s)) {
      log += *line + "\n";
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The process's state letter in /proc ('T' once stopped).
  static char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    auto close = all.rfind(')');  // after the program's name, which may hold anything
    return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
  }

  // Whether the process has its own handler for the signal (from /proc).
  static bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
  }

  // What is in the runtime folder, folders included, but for the sound
  // system's own folder, which every client of it shares.
  std::set<std::string> runtime_files() {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home / "run", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      auto name = fs::relative(it->path(), home / "run").string();
      if (name == "pulse") {
        it.disable_recursion_pending();
        continue;
      }
      names.insert(name);
    }
    return names;
  }

  fs::path lock_path() { return home / "run" / "com.tavik.desktop.lock"; }
  fs::path socket_path() { return home / "run" / "com.tavik.desktop.sock"; }

  test::TempDir home;
  std::map<std::string, std::string> env;
};

// A Unix socket connection or listener made by the test.
struct TestSocket {
  explicit TestSocket(const fs::path& path, bool listening) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ok = listening ? ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0
                   : ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TestSocket() { ::close(fd); }
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = false;
};

class ProgramOnADesktop : public Program {
 protected:
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
};

TEST_F(ProgramOnADesktop, LaterLaunchesHandOverAndBringUpOneSettingsWindow) {
  // A crash left its socket behind; it must not keep the next start from running.
  auto socket_path = home / "run" / "com.tavik.desktop.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  auto first = launch();
  // Launches racing each other settle on whichever comes first; here the
  // first must be the running one, so wait until it holds the lock.
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!holds_lock(first->pid(), home / "run" / "com.tavik.desktop.lock")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first launch never became the running instance";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(windows_titled("Tavik Settings"), 0) << "the program starts without a settings window";

  auto second = launch({"--an-argument", "with no effect"});
  EXPECT_EQ(second->wait(kGuard), 0);
  EXPECT_TRUE(first->running());
  // The hand-over is answered once the running instance has asked its main
  // loop for the window; the window itself comes a moment later.
  EXPECT_TRUE(test::eventually([&] { return windows_titled("Tavik Settings") == 1; }, kGuard))
      << "the running instance brings up its settings window";

  auto third = launch();
  EXPECT_EQ(third->wait(kGuard), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windows_titled("Tavik Settings"), 1) << "brought back, not made twice";
  EXPECT_TRUE(first->running());
}

TEST_F(Program, AGuardThatCannotBeSetUpStopsTheStart) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::function<std::string()> message;  // the path and the reason
  };
  fs::path long_dir = home / std::string(120, 'd');
  int held_lock = -1;
  const Row rows[] = {
      {"the runtime folder cannot be made",
       [&] {
         env["XDG_RUNTIME_DIR"] = "";
         std::ofstream(home / "a-file") << "x";
         env["XDG_CACHE_HOME"] = (home / "a-file").string();
       },
       [&] {
         return "cannot make the runtime folder " + (home / "a-file" / "com.tavik.desktop" / "runtime").string() +
                ": ";
       }},
      {"the socket path is too long",
       [&] {
         fs::create_directories(long_dir);
         fs::permissions(long_dir, fs::perms::owner_all);
         env["XDG_RUNTIME_DIR"] = long_dir.string();
       },
       [&] { return "the socket path " + (long_dir / "com.tavik.desktop.sock").string() + " is too long"; }},
      {"a folder where the lock goes", [&] { fs::create_directories(lock_path()); },
       [&] { return "cannot open the lock " + lock_path().string() + ": Is a directory (os error 21)"; }},
      {"the running instance's socket cannot be reached",
       [&] {
         held_lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_EQ(::flock(held_lock, LOCK_EX), 0);
         fs::create_symlink(socket_path(), socket_path());  // a loop: no connect can follow it
       },
       [&] {
         return "cannot reach the running instance at " + socket_path().string() +
                ": Too many levels of symbolic links (os error 40)";
       }},
  };
  const auto base_env = env;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    env = base_env;
    row.arrange();
    auto p = launch_logging();
    std::string lines;
    while (auto line = p->read_line(kGuard)) lines += *line + "\n";
    EXPECT_EQ(p->wait(kGuard), 101);
    EXPECT_NE(lines.find("the single-instance guard cannot be set up: " + row.message() + ""), std::string::npos)
        << lines;
    if (held_lock >= 0) ::close(held_lock);
    held_lock = -1;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(home / "run", ec)) fs::remove_all(f.path());
  }
}

TEST_F(ProgramOnADesktop, AStopSignalEndsTheProgramCleanlyAtEveryStageOfItsStart) {
  struct Stage {
    const char* what;
    // Brings the launch to the stage; false when it never got there.
    std::function<bool(test::ChildProcess&, int sig, std::string& log)> reach;
  };
  const Stage stages[] = {
      {"as soon as it catches the signal",
       [&](test::ChildProcess& p, int sig, std::string&) {
         return test::eventually([&] { return catches(p.pid(), sig); }, kGuard, 1ms);
       }},
      {"once it holds the lock",
       [&](test::ChildProcess& p, int, std::string&) {
         return test::eventually([&] { return holds_lock(p.pid(), lock_path()); }, kGuard, 1ms);
       }},
      {"once it is ready",
       [&](test::ChildProcess& p, int, std::string& log) { return wait_for_line(p, "ready: hold", log); }},
  };
  for (const auto& stage : stages) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(stage.what) + ", signal " + std::to_string(sig));
      auto p = launch_logging();
      std::string log;
      ASSERT_TRUE(stage.reach(*p, sig, log)) << log;
      ASSERT_EQ(::kill(p->pid(), sig), 0);
      while (auto line = p->read_line(kGuard)) log += *line + "\n";
      EXPECT_EQ(p->wait(kGuard), 0) << log;
      EXPECT_EQ(log.find("cannot be set up"), std::string::npos) << "a stop is no failure: " << log;
      EXPECT_EQ(runtime_files(), std::set<std::string>{}) << "what the program made is gone";
    }
  }
}

TEST_F(ProgramOnADesktop, AStopSignalEndsALaunchThatWaitsToHandOver) {
  // A running instance that takes the request and never answers.
  int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  TestSocket listener(socket_path(), /*listening=*/true);
  ASSERT_TRUE(listener.ok);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto p = launch();
    pollfd pfd{listener.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 30000), 1) << "the launch connects";
    int conn = ::accept(listener.fd, nullptr, nullptr);
    char buf[256];
    EXPECT_GT(::recv(conn, buf, sizeof buf, 0), 0) << "the launch sends its request and waits";
    ASSERT_EQ(::kill(p->pid(), sig), 0);
    EXPECT_EQ(p->wait(kGuard), 0);
    ::close(conn);
    EXPECT_EQ(runtime_files(), (std::set<std::string>{"com.tavik.desktop.lock", "com.tavik.desktop.sock"}))
        << "the launch wrote nothing";
  }
  ::close(lock);
}

TEST_F(ProgramOnADesktop, ALaterLaunchHandsOverPastIdleConnectionsAndRemovedFiles) {
  struct Row {
    const char* what;
    std::function<void(std::vector<std::unique_ptr<TestSocket>>&)> arrange;
  };
  const Row rows[] = {
      {"32 idle connections",
       [&](auto& held) {
         for (int i = 0; i < 32; ++i) {
           held.push_back(std::make_unique<TestSocket>(socket_path(), false));
           ASSERT_TRUE(held.back()->ok);
         }
       }},
      {"the socket removed", [&](auto&) { fs::remove(socket_path()); }},
      {"the lock and the socket removed",
       [&](auto&) {
         fs::remove(lock_path());
         fs::remove(socket_path());
         // A launch that comes before the lock file is back would run on its own.
         EXPECT_TRUE(test::eventually([&] { return fs::exists(lock_path()); }, kGuard));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto first = launch_logging();
    std::string log;
    ASSERT_TRUE(wait_for_line(*first, "ready: hold", log)) << log;
    ASSERT_EQ(windows_titled("Tavik Settings"), 0);
    std::vector<std::unique_ptr<TestSocket>> held;
    row.arrange(held);
    auto second = launch_logging();
    std::string second_log;
    while (auto line = second->read_line(kGuard)) second_log += *line + "\n";
    EXPECT_EQ(second->wait(kGuard), 0) << second_log;
    EXPECT_EQ(second_log.find("did not answer"), std::string::npos) << second_log;
    EXPECT_TRUE(test::eventually([&] { return windows_titled("Tavik Settings") == 1; }, kGuard))
        << "the running instance brings up its settings window";
    held.clear();
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    while (auto line = first->read_line(kGuard)) log += *line + "\n";
    EXPECT_EQ(first->wait(kGuard), 0) << log;
    EXPECT_EQ(runtime_files(), std::set<std::string>{}) << "files made again are removed at the end too";
  }
}

// A tool of the test display (xdotool, xprop) run to its end; what it wrote.
std::string x_tool(const std::string& command) {
  test::ChildProcess tool({"sh", "-c", "{ " + command + "; } >&3 2>/dev/null"}, {}, 3);
  std::string out;
  while (auto line = tool.read_line(10s)) out += *line + "\n";
  tool.wait(10s);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The window manager's view: the active window's title, and the title of the
// window it stacks on top of all others (of those it manages).
std::string active_title() { return x_tool("xdotool getactivewindow getwindowname"); }
std::string topmost_title() {
  std::string list = x_tool("xprop -root -notype _NET_CLIENT_LIST_STACKING");
  auto last = list.find_last_of(" ,");
  if (last == std::string::npos) return {};
  return x_tool("xdotool getwindowname " + list.substr(last + 1));
}

// A user's click into the window with this title, as a window manager that
// guards against focus stealing sees the user's own activity.
void click_into(const std::string& title) {
  x_tool("xdotool search --name '^" + title + "$' | head -1 | xargs -I{} xdotool mousemove --window {} 40 40 click 1");
}

TEST_F(ProgramOnADesktop, ASecondLaunchBringsTheSettingsWindowOverTheWindowInUse) {
  test::ChildProcess wm({"openbox"}, {}, std::nullopt, /*quiet=*/true);
  ASSERT_TRUE(test::eventually([] { return !x_tool("xprop -root _NET_SUPPORTING_WM_CHECK | grep window").empty(); },
                               kGuard, 50ms))
      << "the window manager runs";
  auto first = launch_logging();
  std::string log;
  ASSERT_TRUE(wait_for_line(*first, "ready: hold", log)) << log;
  test::EntryWindow in_use;
  struct Round {
    const char* what;
    std::function<void()> before;
  };
  const Round rounds[] = {
      {"no settings window yet", [] {}},
      {"the settings window behind the window in use", [] {}},
      {"the settings window minimised",
       [] { x_tool("xdotool search --name '^Tavik Settings$' | head -1 | xargs xdotool windowminimize"); }},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    round.before();
    click_into("Tavik test entry");
    ASSERT_TRUE(test::eventually([] { return active_title() == "Tavik test entry"; }, kGuard, 50ms));
    ASSERT_TRUE(test::eventually([] { return topmost_title() == "Tavik test entry"; }, kGuard, 50ms));
    auto second = launch();
    EXPECT_EQ(second->wait(kGuard), 0);
    EXPECT_TRUE(test::eventually([] { return active_title() == "Tavik Settings"; }, kGuard, 50ms))
        << "active: " << active_title();
    EXPECT_EQ(topmost_title(), "Tavik Settings");
    EXPECT_EQ(windows_titled("Tavik Settings"), 1);
  }
}

// GTK goes on drawing the window for a moment after it is gone, and each of
// those requests fails; before, the first failure ended the program (exit 1).
TEST_F(ProgramOnADesktop, AWindowThatAnotherProgramDestroysIsClosedAndTheProgramGoesOn) {
  test::X11Desktop other(display.name());
  ASSERT_TRUE(other.connected());
  auto first = launch_logging();
  std::string log;
  ASSERT_TRUE(wait_for_line(*first, "ready: ", log)) << log;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("settings window " + std::to_string(round));
    // A later launch brings the settings window up in the running one.
    EXPECT_EQ(launch()->wait(kGuard), 0);
    unsigned long window = 0;
    ASSERT_TRUE(test::eventually([&] { return (window = other.find("Tavik Settings")) != 0; }, kGuard));
    other.destroy(window);  // as `xdotool windowclose` does
    // The window is gone from the display at once, from GTK's windows only
    // once the program has read the news.
    ASSERT_TRUE(wait_for_line(*first, "unexpectedly destroyed", log)) << log;
    EXPECT_EQ(windows_titled("Tavik Settings"), 0);
  }
  // Still the running instance: the next launch hands over to it again.
  EXPECT_EQ(launch()->wait(kGuard), 0);
  EXPECT_TRUE(test::eventually([&] { return windows_titled("Tavik Settings") == 1; }, kGuard)) << log;
  EXPECT_TRUE(first->running());
}

// A cleaner of the runtime folder removed the running instance's files, and
// a later launch became the running instance before the first could make
// them again: the first ends, saying why, so that one instance alone listens
// to the keyboard; the later one runs on and takes the next launches.
TEST_F(ProgramOnADesktop, AnInstanceWhoseLockAnotherLaunchTookEndsAndTheOtherRunsOn) {
  auto first = launch_logging();
  std::string first_log;
  ASSERT_TRUE(wait_for_line(*first, "ready: hold", first_log)) << first_log;
  ASSERT_TRUE(holds_lock(first->pid(), lock_path()));
  // Stopped, the first cannot see the removal before the next launch runs.
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
  ASSERT_TRUE(test::eventually([&] { return process_state(first->pid()) == 'T'; }, kGuard));
  fs::remove(lock_path());
  fs::remove(socket_path());
  auto second = launch_logging();
  std::string second_log;
  ASSERT_TRUE(wait_for_line(*second, "ready: hold", second_log)) << second_log;
  ASSERT_TRUE(holds_lock(second->pid(), lock_path()));
  ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);

  const std::string why = "another launch of Tavik is the running instance now; this one stops listening and ends";
  EXPECT_TRUE(wait_for_line(*first, why, first_log)) << first_log;
  EXPECT_EQ(first->wait(kGuard), 0) << first_log;
  EXPECT_NE(first_log.find("was removed and taken by another launch"), std::string::npos) << first_log;
  // The first's end leaves the files of the second, which takes the next launch.
  EXPECT_TRUE(second->running());
  EXPECT_TRUE(holds_lock(second->pid(), lock_path()));
  EXPECT_TRUE(fs::exists(socket_path()));
  EXPECT_EQ(launch()->wait(kGuard), 0);
  EXPECT_TRUE(test::eventually([&] { return windows_titled("Tavik Settings") == 1; }, kGuard)) << second_log;
  EXPECT_TRUE(second->running());
}

// A virus scanner or a sync tool holds the settings file all through a
// start: the program runs on the defaults, opens no welcome the file most
// likely says is finished, and leaves the file as it is; the next start
// reads it.
TEST_F(ProgramOnADesktop, ASettingsFileHeldByAnotherProgramAtTheStartIsLeftForTheNextStart) {
  const fs::path cfg = home / "config" / "com.tavik.desktop";
  fs::create_directories(cfg);
  const std::string mine =
      "{\n  \"backend_url\": \"https://mine.example\",\n  \"hotkey\": \"KEY_F9\",\n  \"language\": \"\",\n"
      "  \"onboarded\": true,\n  \"autostart_set\": true\n}";
  std::ofstream(cfg / "settings.json", std::ios::binary) << mine;
  auto content = [&] {
    std::ifstream in(cfg / "settings.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "free again");
    std::optional<test::FileHolder> holder;
    if (held) {
      holder.emplace(cfg / "settings.json", test::FileHolder::Way::ShareDelete);
      ASSERT_TRUE(holder->held()) << holder->error();
    }
    auto p = launch_logging();
    std::string log;
    ASSERT_TRUE(wait_for_line(*p, "ready: hold", log)) << log;
    EXPECT_EQ(log.find("is in use by another program") != std::string::npos, held) << log;
    // The defaults' key, or the user's.
    EXPECT_NE(log.find(held ? "ready: hold Right Ctrl" : "ready: hold F9"), std::string::npos) << log;
    // The user finished the welcome long ago: held or not, it stays shut, and
    // the settings window asks them to sign in (the profile has no session).
    EXPECT_TRUE(test::eventually(
        [&] { return windows_titled("Tavik Settings") + windows_titled("Welcome to Tavik") > 0; }, kGuard));
    EXPECT_EQ(windows_titled("Welcome to Tavik"), 0);
    EXPECT_EQ(windows_titled("Tavik Settings"), 1);
    holder.reset();
    ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
    EXPECT_EQ(p->wait(kGuard), 0);
    EXPECT_EQ(content(), mine);
    EXPECT_FALSE(fs::exists(cfg / "settings.json.bad"));
    EXPECT_FALSE(fs::exists(home / "config" / "autostart")) << "no first run";
  }
}

TEST_F(ProgramOnADesktop, TheIndicatorComesBackAtTheNextPressAfterAnotherProgramDestroysIt) {
  test::PrivatePulse no_microphone(false);  // a press then shows the microphone's error
  test::X11Desktop other(display.name());
  test::X11Client keys(display.name());
  ASSERT_TRUE(other.connected() && keys.ready());
  auto first = launch_logging();
  std::string log;
  ASSERT_TRUE(wait_for_line(*first, "ready: ", log)) << log;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("press " + std::to_string(round));
    keys.physical(test::kXKeyRightCtrl, true);
    EXPECT_TRUE(test::eventually([&] { return keys.window_viewable("Tavik") == true; }, kGuard))
        << "the indicator shows at the press";
    keys.physical(test::kXKeyRightCtrl, false);
    unsigned long window = other.find("Tavik");
    ASSERT_NE(window, 0u);
    other.destroy(window);
    ASSERT_TRUE(wait_for_line(*first, "unexpectedly destroyed", log)) << log;
  }
  EXPECT_TRUE(first->running());
}

TEST_F(ProgramOnADesktop, ASetupThatFailsStopsTheProgram) {
  env["HOME"] = "";
  env["XDG_CONFIG_HOME"] = "";
  test::ChildProcess p({TAVIK_PROGRAM}, env, /*fd_to_child=*/2, /*quiet=*/false);
  std::string lines;
  while (auto line = p.read_line(kGuard)) lines += *line + "\n";
  EXPECT_EQ(p.wait(kGuard), 101);
  EXPECT_NE(lines.find("Failed to setup app: no home directory found\n"), std::string::npos) << lines;
}

TEST_F(Program, WithoutADisplayTheApplicationCannotBeBuilt) {
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  test::ChildProcess p({TAVIK_PROGRAM}, env, /*fd_to_child=*/2, /*quiet=*/false);
  std::string lines;
  while (auto line = p.read_line(kGuard)) lines += *line + "\n";
  EXPECT_EQ(p.wait(kGuard), 101);
  EXPECT_NE(lines.find("error while building Tavik: cannot open the display\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace tavik
