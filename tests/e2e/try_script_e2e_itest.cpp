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

// The first step, on a scratch build folder: CMake configures it for real,
// finding no test framework; the build's commands are only listed (ninja -t
// commands), so that the test builds nothing.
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
                         // A configure that looks for a test package fails, as
                         // on a machine that has only the program's packages.
                         "exec \"" TAVIK_CMAKE
                         "\" \"$@\" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                         " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON\n";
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

// A scratch copy of the source tree's top for the set-up scripts, which
// work in the folder above their own: scripts/ and tests/ are the tree's own
// (linked), package-lock.json a copy, and no node_modules. Commands named in
// `stubs` are shell scripts put first on PATH.
class ScratchTree {
 public:
  explicit ScratchTree(const std::map<std::string, std::string>& stubs) {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(top());
    for (const char* linked : {"scripts", "tests"})
      fs::create_directory_symlink(fs::path(TAVIK_SOURCE_DIR) / linked, top() / linked);
    fs::copy_file(fs::path(TAVIK_SOURCE_DIR) / "package-lock.json", top() / "package-lock.json");
    for (const auto& [name, body] : stubs) {
      std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\n" << body;
      fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    }
  }
  fs::path top() const { return dir_ / "tree"; }
  fs::path operator/(const fs::path& p) const { return dir_ / p; }
  std::map<std::string, std::string> env() const {
    return {{"PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")},
            {"TAVIK_QUIET_LOG", (dir_ / "setup.log").string()}};
  }
  // A script of the tree run to its end: its exit code and what it printed.
  std::pair<std::optional<int>, std::string> run(const std::string& script, std::vector<std::string> args = {},
                                                 std::map<std::string, std::string> extra = {}) const {
    auto env = this->env();
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", (top() / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess child(argv, env, 1, false);
    std::string printed = read_until(child, "never printed", 120s);
    return {child.wait(30s), printed};
  }
  std::string file(const fs::path& p) const {
    std::ifstream in(dir_ / p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  test::TempDir dir_;
};

// On a machine that has none of the packages: what the try installs and
// what the test command installs. apt-get and npm only write down how they
// were run.
TEST(InstallDeps, TheFirstCommandInstallsWhatTheProgramAndTheTryUseAndTheTestCommandTheRest) {
  ScratchTree tree({{"dpkg-query", "exit 1\n"},
                    {"apt-get", "echo \"$*\" >>\"$TAVIK_STUB_LOG/apt\"\n"},
                    {"npm", "echo \"$*\" >>\"$TAVIK_STUB_LOG/npm\"; mkdir -p node_modules\n"}});
  const std::map<std::string, std::string> log{{"TAVIK_STUB_LOG", (tree / "").string()}};
  // What the program builds and runs with, and what the try's test server imports.
  const std::vector<std::string> program = {
      "cmake",  "libwebkit2gtk-4.1-dev", "libdbusmenu-gtk3-dev", "libpulse-dev",      "libcurl4-openssl-dev",
      "nodejs", "python3-fonttools",     "python3-pocketsphinx",         "pocketsphinx-en-us"};
  // Test-only packages, the big ones among them.
  const std::vector<std::string> tests_only = {
      "wine",    "g++-mingw-w64-x86-64", "chromium",  "googletest", "libbenchmark-dev",
      "xvfb",    "pulseaudio",           "espeak-ng", "sox",        "openbox",
      "xdotool", "python3-pyatspi"};
  // The packages of the "apt-get install" line of the last run.
  auto installed = [&] {
    std::istringstream lines(tree.file("apt"));
    std::string line, last;
    while (std::getline(lines, line)) {
      if (line.find(" install ") != std::string::npos) last = line;
    }
    std::set<std::string> names;
    std::istringstream words(last);
    for (std::string w; words >> w;) names.insert(w);
    return names;
  };
  auto reset = [&] {
    fs::remove(tree / "apt");
    fs::remove(tree / "npm");
  };

  auto [code, printed] = tree.run("scripts/install-deps.sh", {"--program"}, log);
  ASSERT_EQ(code, 0) << printed;
  std::set<std::string> got = installed();
  for (const auto& p : program) EXPECT_TRUE(got.contains(p)) << p << " is installed by the try\n" << printed;
  for (const auto& p : tests_only) EXPECT_FALSE(got.contains(p)) << p << " is left to the test command\n" << printed;
  EXPECT_EQ(tree.file("npm"), "ci --omit=dev --no-audit --no-fund --no-progress --loglevel=error\n");

  // The test command after it: every package, and the npm packages again with the devDependencies.
  reset();
  std::tie(code, printed) = tree.run("scripts/install-deps.sh", {}, log);
  ASSERT_EQ(code, 0) << printed;
  got = installed();
  for (const auto& p : program) EXPECT_TRUE(got.contains(p)) << p << "\n" << printed;
  for (const auto& p : tests_only)
    EXPECT_TRUE(got.contains(p)) << p << " is installed by the test command\n" << printed;
  EXPECT_EQ(tree.file("npm"), "ci --no-audit --no-fund --no-progress --loglevel=error\n");

  // A try after the test command keeps its npm packages: no npm run that
  // would take the page tests' driver away.
  reset();
  std::tie(code, printed) = tree.run("scripts/install-deps.sh", {"--program"}, log);
  ASSERT_EQ(code, 0) << printed;
  EXPECT_FALSE(fs::exists(tree / "npm")) << tree.file("npm");
  std::tie(code, printed) = tree.run("scripts/install-deps.sh", {}, log);
  ASSERT_EQ(code, 0) << printed;
  EXPECT_FALSE(fs::exists(tree / "npm")) << tree.file("npm");
}

// The try and the start script start the program that the build made in
// the folder TAVIK_BUILD_DIR names; each in a tree where everything is
// installed and the build does nothing, the program a script that tells how
// it was started.
TEST(TryScriptBuild, TheTryAndTheStartScriptStartTheProgramOfTheBuildFolderNamed) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
    bool absolute;
  };
  for (const Case& c : {Case{"scripts/try.sh", {}, true}, Case{"scripts/try.sh", {}, false},
                        Case{"scripts/start.sh", {"--flag"}, true}, Case{"scripts/start.sh", {"--flag"}, false}}) {
    SCOPED_TRACE(std::string(c.script) + (c.absolute ? ", an absolute folder" : ", a folder under the tree"));
    ScratchTree tree(
        {{"dpkg-query", "echo 'install ok installed'\n"}, {"npm", "mkdir -p node_modules\n"}, {"cmake", "exit 0\n"}});
    const fs::path elsewhere = tree.top() / "elsewhere";
    for (const fs::path& dir : {elsewhere, tree.top() / "build" / "release"}) {
      fs::create_directories(dir);
      std::ofstream(dir / "tavik") << "#!/bin/sh\necho \"started " << dir.string() << "/tavik\" \"$@\"\n";
      fs::permissions(dir / "tavik", fs::perms::owner_all);
    }
    test::TempDir runtime;
    auto [code, printed] = tree.run(c.script, c.args,
                                    {{"TAVIK_BUILD_DIR", c.absolute ? elsewhere.string() : "elsewhere"},
                                     {"HOME", runtime.path().string()},
                                     {"XDG_RUNTIME_DIR", runtime.path().string()},
                                     {"TMPDIR", runtime.path().string()}});
    EXPECT_EQ(code, 0) << printed;
    std::string wanted = "started " + elsewhere.string() + "/tavik";
    for (const auto& a : c.args) wanted += " " + a;
    EXPECT_NE(printed.find(wanted + "\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("build/release"), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace tavik
