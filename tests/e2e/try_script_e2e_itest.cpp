// scripts/try.sh as a newcomer runs it, on a private display, session bus and
// PulseAudio: the welcome window opens on the script's local server, the
// account the script prints signs in, and Ctrl+C ends it with status 0 and
// leaves no process and no file behind, nor anything of the user's changed.
// Beside a Tavik of the user's that runs, it stops before starting anything.
// Its first step builds the program alone and tells little.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// The user: a home with a profile of its own (onboarded and signed in, so
// that its Tavik opens no window of its own), a runtime folder, a temporary
// folder; on a private display, session bus and PulseAudio.
class TryScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.ready());
    for (const auto& d : {home_, runtime_, tmp_}) {
      fs::create_directories(d);
      fs::permissions(d, fs::perms::owner_all);
    }
    Settings own = Settings::defaults();
    own.onboarded = true;
    own.autostart_set = true;
    ASSERT_TRUE(own.save(home_ / ".config" / "com.tavik.desktop").ok());
    ASSERT_TRUE(save_json_file(home_ / ".config" / "com.tavik.desktop", kSessionFile,
                               Session{"own-token", "own@tavik.example"})
                    .ok());
    env_ = {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"XDG_STATE_HOME", (home_ / ".local" / "state").string()},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"TMPDIR", tmp_.string()},
            {"SPDLOG_LEVEL", "tavik_lib=info"},
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            {"UBSAN_OPTIONS", test::ubsan_options_for_program()}};
  }

  // The script with its output on the pipe read by read_until().
  std::unique_ptr<test::ChildProcess> start_script(const std::map<std::string, std::string>& extra = {}) {
    auto env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    return std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>&1", TAVIK_TRY_SCRIPT}, env, 1, false);
  }

  test::PrivateDisplay display_;
  test::PrivateSessionBus bus_;
  test::PrivatePulse pulse_;
  test::X11Client keys_{display_.name()};
  test::TempDir user_;
  const fs::path home_ = user_ / "home", runtime_ = user_ / "run", tmp_ = user_ / "tmp";
  std::map<std::string, std::string> env_;
};

TEST_F(TryScript, StopsBeforeStartingAnythingBesideARunningTavikOfTheUsers) {
  // The user's Tavik keeps its caches and data outside the home, so that the
  // home changes only if the script writes there.
  std::map<std::string, std::string> own_env = env_;
  own_env["XDG_CACHE_HOME"] = (user_ / "own-cache").string();
  own_env["XDG_DATA_HOME"] = (user_ / "own-data").string();
  own_env["XDG_STATE_HOME"] = (user_ / "own-state").string();
  test::ChildProcess users_tavik({TAVIK_PROGRAM}, own_env, 2, false);
  ASSERT_NE(read_until(users_tavik, "ready: hold", kPatience).find("ready: hold"), std::string::npos);
  const auto users_files = snapshot(home_), users_runtime = snapshot(runtime_);

  // Without a built program named: a script that did not stop first would
  // install and build before anything else.
  auto script = start_script();
  const std::string printed = read_until(*script, "never printed", kPatience);
  EXPECT_EQ(script->wait(kPatience), 1);
  EXPECT_EQ(printed, "Tavik is already running: quit it from its tray menu first\n");
  EXPECT_TRUE(fs::is_empty(tmp_)) << "no throwaway profile";
  EXPECT_EQ(keys_.count_windows("Welcome to Tavik"), 0);
  EXPECT_EQ(snapshot(home_), users_files);
  EXPECT_EQ(snapshot(runtime_), users_runtime);
  EXPECT_TRUE(users_tavik.running()) << "the user's Tavik goes on";
  users_tavik.stop();
}

TEST_F(TryScript, OpensTheWelcomeOnItsServerSignsInWithThePrintedAccountAndCtrlCEndsWithZeroLeavingNothingBehind) {
  // What a Tavik of the user's that crashed left: a lock that nobody holds.
  std::ofstream(runtime_ / "com.tavik.desktop.lock").put('\n');
  const auto users_files = snapshot(home_), users_runtime = snapshot(runtime_);

  auto script = start_script({{"TAVIK_TRY_PROGRAM", TAVIK_PROGRAM}});
  const std::string printed = read_until(*script, "Throwaway profile: ", kPatience);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(printed, m, std::regex("e-mail (\\S+) and the password (\\S+)\\.")))
      << printed;
  const std::string email = m[1], password = m[2];
  ASSERT_TRUE(std::regex_search(printed, m, std::regex("Throwaway profile: (\\S+)"))) << printed;
  const fs::path profile = m[1].str();
  EXPECT_EQ(profile.parent_path(), tmp_);
  EXPECT_NE(printed.find("hello world this is a test"), std::string::npos) << "the sentences it knows\n" << printed;

  ASSERT_TRUE(test::eventually([&] { return keys_.window_viewable("Welcome to Tavik") == true; }, kPatience))
      << printed << read_until(*script, "never printed", 1s);
  ASSERT_TRUE(test::sign_in_through_welcome(email, password));
  const fs::path session = profile / "config" / "com.tavik.desktop" / "session.json";
  ASSERT_TRUE(test::eventually([&] { return fs::exists(session); }, 30s));
  auto signed_in = load_json_file<Session>(session.parent_path(), kSessionFile);
  ASSERT_TRUE(signed_in.has_value());
  EXPECT_EQ(signed_in->email, email);

  // Ctrl+C reaches the whole foreground group.
  const std::set<pid_t> family = test::process_family(script->pid());
  EXPECT_GE(family.size(), 3u) << "the script, its server and its Tavik";
  ASSERT_EQ(::kill(-script->pid(), SIGINT), 0);
  EXPECT_EQ(script->wait(60s), 0);
  for (pid_t pid : family) {
    EXPECT_TRUE(test::eventually([&] { return gone(pid); }, 10s)) << "process " << pid << " is left";
  }
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(fs::is_empty(tmp_));
  EXPECT_EQ(snapshot(home_), users_files);
  EXPECT_EQ(snapshot(runtime_), users_runtime);

  // Ctrl+C while its Tavik is still starting, before the program can have
  // taken the signal itself: the same status.
  script = start_script({{"TAVIK_TRY_PROGRAM", TAVIK_PROGRAM}});
  ASSERT_NE(read_until(*script, "Throwaway profile: ", kPatience).find("Throwaway profile: "), std::string::npos);
  const std::set<pid_t> early = test::process_family(script->pid());
  ASSERT_EQ(::kill(-script->pid(), SIGINT), 0);
  EXPECT_EQ(script->wait(60s), 0);
  for (pid_t pid : early) {
    EXPECT_TRUE(test::eventually([&] { return gone(pid); }, 10s)) << "process " << pid << " is left";
  }
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// The first step, on a scratch build folder: CMake configures it for real;
// the build's commands are only listed (ninja -t commands), so that the test
// builds nothing.
TEST(TryScriptBuild, BuildsTheProgramAloneAndTellsOnlyThatItBuilds) {
  test::TempDir scratch;
  fs::create_directories(scratch / "bin");
  const fs::path stub = scratch / "bin" / "cmake", log = scratch / "setup.log";
  std::ofstream(stub) << "#!/bin/sh\n"
                         "[ -n \"$TAVIK_TEST_CMAKE_FAILS\" ] && exit 1\n"
                         "if [ \"$1\" = --build ]; then\n"
                         "  dir=$2 targets=\n"
                         "  while [ $# -gt 0 ]; do [ \"$1\" = --target ] && targets=\"$targets $2\"; shift; done\n"
                         "  exec ninja -C \"$dir\" -t commands ${targets:-all}\n"
                         "fi\n"
                         "exec \"" TAVIK_CMAKE "\" \"$@\"\n";
  fs::permissions(stub, fs::perms::owner_all);
  std::map<std::string, std::string> env{{"PATH", (scratch / "bin").string() + ":" + std::getenv("PATH")},
                                         {"TAVIK_BUILD_DIR", (scratch / "build").string()},
                                         {"TAVIK_BUILD_JOBS", "1"},
                                         {"TAVIK_QUIET_LOG", log.string()}};
  test::ChildProcess run({"sh", "-c", "exec \"$0\" 2>&1", TAVIK_INSTALL_AND_BUILD}, env, 1, false);
  const std::string printed = read_until(run, "never printed", 300s);
  ASSERT_EQ(run.wait(10s), 0) << printed;
  EXPECT_EQ(printed, "building Tavik (a minute or two the first time)\n") << "all is installed already";

  std::ifstream in(log);
  std::stringstream listed;
  listed << in.rdbuf();
  const std::string steps = listed.str();
  // What a link writes: neither an object nor a precompiled header.
  const std::regex output(" -o (\\S+)");
  std::set<std::string> executables;
  for (std::sregex_iterator it(steps.begin(), steps.end(), output), end; it != end; ++it) {
    const std::string made = (*it)[1];
    if (!made.ends_with(".o") && !made.ends_with(".gch")) executables.insert(made);
  }
  EXPECT_EQ(executables, (std::set<std::string>{"tavik", "src/lib/tavik_asset_pack"})) << steps;
  EXPECT_EQ(steps.find("Brotli"), std::string::npos) << "the Windows build's source is not fetched";

  // A failure is told with the log's place.
  env["TAVIK_TEST_CMAKE_FAILS"] = "1";
  test::ChildProcess failing({"sh", "-c", "exec \"$0\" 2>&1", TAVIK_INSTALL_AND_BUILD}, env, 1, false);
  const std::string told = read_until(failing, "never printed", 120s);
  EXPECT_EQ(failing.wait(10s), 1);
  EXPECT_NE(told.find("cmake failed; all its output is in " + log.string()), std::string::npos) << told;
}

}  // namespace
}  // namespace tavik
