// The X typist against applications nobody here wrote, each under openbox on
// a private Xvfb: every row is an application and a text, and what the
// application received is read back exactly. Each application runs once per
// case and takes the five texts in turn, each ended by Enter, on which its
// helper (typing_apps/) writes the text it holds to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard_typer.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_desktop.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHelpers = std::string(TAVIK_SOURCE_DIR) + "/tests/platform/linux/typing_apps";
const std::string kPython = "/usr/bin/python3";  // Debian's, with PyQt, GI and Tk

struct Text {
  const char* name;
  std::string text;
};

const std::string kAscii = "The quick brown fox, it's 9:45 (really!) - jumps over 3 lazy dogs; #1 @home & 50% off? "
                           "\"Yes\" [a] {b} <c> ~/x_y|z^` + = *";
const std::string kLatin =
    "Caf\u00e9 na\u00efve fa\u00e7ade \u2014 \u00abd\u00e9j\u00e0 vu\u00bb \u201eGr\u00fc\u00dfe\u201c "
    "\u2018quoted\u2019 \u201cdouble\u201d \u00d1and\u00fa \u00c6r\u00f8sk\u00f8bing \u0141\u00f3d\u017a "
    "S\u00e3o Paulo: 5 \u20ac \u00a33 \u00a5100 \u00a2 \u20b9 \u20a9 \u20bd \u00c0\u00c9\u00ce\u00d5\u00dc "
    "\u0153 \u00df \u00f0 \u00fe";
const std::string kScripts =
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u4e2d\u6587\u8f93\u5165\u6cd5 \ud55c\uad6d\uc5b4 "
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf "
    "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u0435\u043a\u0441\u0442 "
    "\u05e2\u05d1\u05e8\u05d9\u05ea \u05e9\u05dc\u05d5\u05dd \u0627\u0644\u0639\u0631\u0628\u064a\u0629 "
    "\u0645\u0631\u062d\u0628\u0627";
// Skin tones, ZWJ sequences (a family, a technologist, a rainbow flag) and
// regional-indicator flags.
const std::string kEmoji =
    "\U0001F44D\U0001F3FD \U0001F469\u200D\U0001F4BB \U0001F1EB\U0001F1F7 \U0001F600 \U0001F389 \u2764\uFE0F "
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F3F3\uFE0F\u200D\U0001F308 "
    "\U0001F44B\U0001F3FF \U0001F1EF\U0001F1F5";
// About 600 characters of all of the above and more scripts.
std::string long_mix() {
  return kAscii + " " + kLatin + " " + kScripts + " " + kEmoji +
         " \u0939\u093f\u0928\u094d\u0926\u0940 \u092a\u093e\u0920 \u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 "
         "\u0540\u0561\u0575\u0565\u0580\u0565\u0576 \u10e5\u10d0\u10e0\u10d7\u10e3\u10da\u10d8 "
         "\u2713 \u2714 \u2192 \u2190 \u2260 \u2264 \u2265 \u221e \u2211 \u222b \u00b1 \u00d7 \u00f7 \u2030 "
         "\u2026 \u00b6 \u00a7 \u00a9 \u00ae \u2122 \u00b0C " +
         kScripts + " Zw\u00f6lf Boxk\u00e4mpfer jagen Viktor quer \u00fcber den gro\u00dfen Sylter Deich. " +
         "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
         "\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a\u0438\u0445 "
         "\u0431\u0443\u043b\u043e\u043a. \u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9 "
         "\u03c4\u03b7\u03bd \u03c8\u03c5\u03c7\u03bf\u03c6\u03b8\u03cc\u03c1\u03b1 "
         "\u5929\u5730\u7384\u9ec4 \u5b87\u5b99\u6d2a\u8352 \u3044\u308d\u306f\u306b\u307b\u3078\u3068 "
         "\U0001F680\U0001F30D\U0001F4A1 end.";
}

const std::vector<Text>& texts() {
  static const std::vector<Text> all{
      {"ASCII", kAscii}, {"Latin", kLatin}, {"scripts", kScripts}, {"emoji", kEmoji}, {"600 mixed", long_mix()}};
  return all;
}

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
  int n = 0;
  for (const Text& text : texts()) {
    SCOPED_TRACE(std::string(app.name) + ", " + text.name + " (" + std::to_string(characters(text.text)) +
                 " characters)");
    auto typed = typer.type_text(text.text + "\n", {});
    ASSERT_TRUE(typed.ok()) << typed.error().describe();
    auto arrived = wait_for_file(fs::path(out) / ("text-" + std::to_string(++n)), 120s);
    ASSERT_TRUE(arrived) << "the text did not arrive";
    EXPECT_TRUE(*arrived == text.text) << first_difference(text.text, *arrived);
  }
}

INSTANTIATE_TEST_SUITE_P(Apps, TypingIntoApplications, testing::ValuesIn(kApps),
                         [](const testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
