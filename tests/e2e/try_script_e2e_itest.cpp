// scripts/try.sh as a newcomer runs it, on a private display, session bus and
// PulseAudio, beside a Tavik of the user's own that is already running: the
// welcome window opens on the script's local server, the account the script
// prints signs in, and Ctrl+C leaves no process and no file behind, nor
// anything of the user's changed.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "core/json_reader.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/eventually.h"
#include "support/private_pulse.h"
#include "support/process_family.h"
#include "support/sanitizer_env.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_client.h"
#include "welcome_keys.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A busy machine can take long to start the program and its web process.
constexpr auto kPatience = 90s;

// Every file and folder under `dir` with its size and modification time.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string what = e.is_directory() ? "dir" : std::to_string(e.is_regular_file() ? e.file_size() : 0);
    what += " " + std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
    out[fs::relative(e.path(), dir).string()] = what;
  }
  return out;
}

// Whether the process is gone (or only waits to be reaped).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto end = line.rfind(')');
  return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'Z';
}

// Lines of a child's output up to the first that has `text`; all of them.
std::string read_until(test::ChildProcess& child, const std::string& text, std::chrono::milliseconds limit) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    auto line = child.read_line(left);
    if (!line) return out;
    out += *line + "\n";
    if (line->find(text) != std::string::npos) return out;
  }
}

TEST(TryScript, OpensTheWelcomeOnItsServerSignsInWithThePrintedAccountAndLeavesNothingBehind) {
  test::PrivateDisplay display;
  test::PrivateSessionBus bus;
  test::PrivatePulse pulse;
  test::X11Client keys(display.name());
  ASSERT_TRUE(keys.ready());

  // The user: a home with a profile of its own (onboarded and signed in, so
  // that its Tavik opens no window of its own), a runtime folder, a
  // temporary folder.
  test::TempDir user;
  const fs::path home = user / "home", runtime = user / "run", tmp = user / "tmp";
  for (const auto& d : {home, runtime, tmp}) {
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
  }
  Settings own = Settings::defaults();
  own.onboarded = true;
  own.autostart_set = true;
  ASSERT_TRUE(own.save(home / ".config" / "com.tavik.desktop").ok());
  ASSERT_TRUE(
      save_json_file(home / ".config" / "com.tavik.desktop", kSessionFile, Session{"own-token", "own@tavik.example"})
          .ok());
  const std::map<std::string, std::string> env{{"HOME", home.string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                                               {"XDG_CACHE_HOME", (home / ".cache").string()},
                                               {"XDG_STATE_HOME", (home / ".local" / "state").string()},
                                               {"XDG_RUNTIME_DIR", runtime.string()},
                                               {"TMPDIR", tmp.string()},
                                               {"SPDLOG_LEVEL", "tavik_lib=info"},
                                               {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
                                               {"UBSAN_OPTIONS", test::ubsan_options_for_program()}};

  // The user's Tavik keeps its caches and data outside the home, so that the
  // home changes only if the script's Tavik writes there.
  std::map<std::string, std::string> own_env = env;
  own_env["XDG_CACHE_HOME"] = (user / "own-cache").string();
  own_env["XDG_DATA_HOME"] = (user / "own-data").string();
  own_env["XDG_STATE_HOME"] = (user / "own-state").string();
  test::ChildProcess users_tavik({TAVIK_PROGRAM}, own_env, 2, false);
  ASSERT_NE(read_until(users_tavik, "ready: hold", kPatience).find("ready: hold"), std::string::npos);
  const auto users_files = snapshot(home), users_runtime = snapshot(runtime);

  std::map<std::string, std::string> try_env = env;
  try_env["TAVIK_TRY_PROGRAM"] = TAVIK_PROGRAM;
  test::ChildProcess script({"sh", "-c", "exec \"$0\" 2>&1", TAVIK_TRY_SCRIPT}, try_env, 1, false);
  const std::string printed = read_until(script, "Throwaway profile: ", kPatience);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(printed, m, std::regex("e-mail (\\S+) and the password (\\S+)\\.")))
      << printed;
  const std::string email = m[1], password = m[2];
  ASSERT_TRUE(std::regex_search(printed, m, std::regex("Throwaway profile: (\\S+)"))) << printed;
  const fs::path profile = m[1].str();
  EXPECT_EQ(profile.parent_path(), tmp);
  EXPECT_NE(printed.find("hello world this is a test"), std::string::npos) << "the sentences it knows\n" << printed;

  ASSERT_TRUE(test::eventually([&] { return keys.window_viewable("Welcome to Tavik") == true; }, kPatience))
      << printed << read_until(script, "never printed", 1s);
  ASSERT_TRUE(test::sign_in_through_welcome(email, password));
  const fs::path session = profile / "config" / "com.tavik.desktop" / "session.json";
  ASSERT_TRUE(test::eventually([&] { return fs::exists(session); }, 30s));
  auto signed_in = load_json_file<Session>(session.parent_path(), kSessionFile);
  ASSERT_TRUE(signed_in.has_value());
  EXPECT_EQ(signed_in->email, email);
  EXPECT_EQ(keys.count_windows("Tavik Settings"), 0) << "the user's Tavik was not handed over to";

  // Ctrl+C reaches the whole foreground group.
  const std::set<pid_t> family = test::process_family(script.pid());
  EXPECT_GE(family.size(), 3u) << "the script, its server and its Tavik";
  ASSERT_EQ(::kill(-script.pid(), SIGINT), 0);
  EXPECT_EQ(script.wait(60s), 130);
  for (pid_t pid : family) {
    EXPECT_TRUE(test::eventually([&] { return gone(pid); }, 10s)) << "process " << pid << " is left";
  }
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(snapshot(home), users_files);
  EXPECT_EQ(snapshot(runtime), users_runtime);
  EXPECT_TRUE(users_tavik.running()) << "the user's Tavik goes on";
  users_tavik.stop();
}

}  // namespace
}  // namespace tavik
