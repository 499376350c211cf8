// The X typist against applications nobody here wrote, each under openbox on
// a private Xvfb: every row is an application and a text, and what the
// application received is read back exactly. Each application runs once per
// case and takes the five texts in turn, each ended by Enter, on which its
// helper (typing_apps/) writes the text it holds to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/keyboard_typer.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_desktop.h"
#include "typing_texts.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHelpers = std::string(TAVIK_SOURCE_DIR) + "/tests/platform/linux/typing_apps";
const std::string kPython = "/usr/bin/python3";  // Debian's, with PyQt, GI and Tk

size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string first_difference(const std::string& expected, const std::string& typed) {
  size_t at = 0;
  while (at < expected.size() && at < typed.size() && expected[at] == typed[at]) ++at;
  size_t from = at < 20 ? 0 : at - 20;
  while (from > 0 && (static_cast<unsigned char>(expected[from]) & 0xC0) == 0x80) --from;
  return "at byte " + std::to_string(at) + ": expected \"" + expected.substr(from, 60) + "\", typed \"" +
         typed.substr(from, 60) + "\" (" + std::to_string(typed.size()) + " bytes of " +
         std::to_string(expected.size()) + ")";
}

// Waits for the helper to write `path`; its contents, or nothing on time-out.
std::optional<std::string> wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct App {
  const char* name;
  bool browser;
  // The command line, given the output folder, a profile folder and the
  // page's address (browsers).
  std::vector<std::string> (*command)(const std::string& out, const std::string& profile, const std::string& url);
};

void write_firefox_profile(const std::string& profile) {
  std::ofstream prefs(profile + "/user.js");
  for (const char* pref : {
           R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
           R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
           R"(user_pref("browser.aboutwelcome.enabled", false);)",
           R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
           R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
           R"(user_pref("browser.tabs.warnOnClose", false);)",
           R"(user_pref("browser.sessionstore.resume_from_crash", false);)",
           R"(user_pref("app.update.enabled", false);)",
           R"(user_pref("network.captive-portal-service.enabled", false);)",
           R"(user_pref("network.connectivity-service.enabled", false);)",
       }) {
    prefs << pref << "\n";
  }
}

void PrintTo(const App& app, std::ostream* os) { *os << app.name; }

const App kApps[] = {
    {"xterm", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {"xterm", "-title", "typing target xterm", "-e", kPython, kHelpers + "/tty_reader.py", out};
     }},
    {"urxvt", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {"urxvt", "-title", "typing target urxvt", "-e", kPython, kHelpers + "/tty_reader.py", out};
     }},
    {"chromium", true,
     [](const std::string&, const std::string& profile, const std::string& url) -> std::vector<std::string> {
       return {"chromium",
               "--no-sandbox",
               "--user-data-dir=" + profile,
               "--no-first-run",
               "--no-default-browser-check",
               "--disable-gpu",
               "--password-store=basic",
               "--disable-features=Translate,MediaRouter",
               "--disable-component-update",
               "--disable-background-networking",
               "--app=" + url};
     }},
    {"firefox_esr", true,
     [](const std::string&, const std::string& profile, const std::string& url) -> std::vector<std::string> {
       write_firefox_profile(profile);
       return {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile, url};
     }},
    {"qt5_line_edit", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {kPython, kHelpers + "/qt_line_edit.py", "5", out};
     }},
    {"qt6_line_edit", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {kPython, kHelpers + "/qt_line_edit.py", "6", out};
     }},
    {"gtk4_entry", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {kPython, kHelpers + "/gtk4_entry.py", out};
     }},
    {"tk_entry", false,
     [](const std::string& out, const std::string&, const std::string&) -> std::vector<std::string> {
       return {kPython, kHelpers + "/tk_entry.py", out};
     }},
};

class TypingIntoApplications : public testing::TestWithParam<App> {
 protected:
  test::TempDir runtime_;  // the record of borrowed keycodes, the helpers' files
  test::PrivateDisplay display_;
  test::PrivateSessionBus bus_;
};

TEST_P(TypingIntoApplications, EveryTextArrivesExactly) {
  const App& app = GetParam();
  setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  test::X11Desktop desktop(display_.name());
  ASSERT_TRUE(desktop.start_window_manager());
  const std::string out = (runtime_.path() / "out").string();
  const std::string profile = (runtime_.path() / "profile").string();
  fs::create_directories(out);
  fs::create_directories(profile);

  // Plain keyboard input: no input method between the keys and the text.
  const std::map<std::string, std::string> env{{"LANG", "C.UTF-8"},      {"LC_ALL", "C.UTF-8"},
                                               {"XMODIFIERS", "@im=none"}, {"GTK_IM_MODULE", "gtk-im-context-simple"},
                                               {"QT_IM_MODULE", "compose"}, {"QT_QPA_PLATFORM", "xcb"},
                                               {"GDK_BACKEND", "x11"},      {"MOZ_ENABLE_WAYLAND", "0"},
                                               {"HOME", runtime_.path().string()}};
  std::unique_ptr<test::ChildProcess> server;
  std::string url;
  if (app.browser) {
    const std::string port_file = (runtime_.path() / "port").string();
    server = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{kPython, kHelpers + "/page_server.py", out, port_file}, env);
    auto port = wait_for_file(port_file, 30s);
    ASSERT_TRUE(port) << "the page server did not start";
    url = "http://127.0.0.1:" + *port + "/";
  }
  test::ChildProcess application(app.command(out, profile, url), env);
  ASSERT_TRUE(wait_for_file(fs::path(out) / "ready", 120s)) << app.name << " did not come up with the focus";

  auto sender = platform::create_xtest_key_sender();
  ASSERT_TRUE(sender.ok()) << sender.error();
  KeyboardTyper typer(std::move(*sender));
  // An application may show its window before it takes keys (Chromium lost
  // the first characters typed right after its page had the focus): Enter
  // until one arrives.
  int n = 0;
  for (int tries = 0; n == 0 && tries < 30; ++tries) {
    ASSERT_TRUE(typer.type_text("\n", {}).ok());
    if (wait_for_file(fs::path(out) / "text-1", 4s)) {
      for (const auto& entry : fs::directory_iterator(out)) n += entry.path().filename().string().starts_with("text-");
    }
  }
  ASSERT_GT(n, 0) << app.name << " takes no keys";
  for (const test::TypingText& text : test::typing_texts()) {
    SCOPED_TRACE(std::string(app.name) + ", " + text.name + " (" + std::to_string(characters(text.text)) +
                 " characters)");
    auto start = std::chrono::steady_clock::now();
    auto typed = typer.type_text(text.text + "\n", {});
    ASSERT_TRUE(typed.ok()) << typed.error().describe();
    auto arrived = wait_for_file(fs::path(out) / ("text-" + std::to_string(++n)), 120s);
    // An Enter of the start that arrived after the next one was typed (4 s
    // were not enough for Firefox at load 70) is an empty reply: the text
    // comes after it.
    while (arrived && arrived->empty()) arrived = wait_for_file(fs::path(out) / ("text-" + std::to_string(++n)), 120s);
    ASSERT_TRUE(arrived) << "the text did not arrive";
    // For the record of how long a text takes (no bound is set on it).
    std::printf(
        "%s, %s: arrived %lld ms after the start of typing\n", app.name, text.name,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    EXPECT_TRUE(*arrived == text.text) << first_difference(text.text, *arrived);
  }
}

INSTANTIATE_TEST_SUITE_P(Apps, TypingIntoApplications, testing::ValuesIn(kApps),
                         [](const testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
