// The settings window of the real tavik executable, used as a person would
// use it: clicks and keys through the X server on a private display, with the
// local Tavik test server behind it. What the window changes must reach the
// settings file, the start-at-login entry, the session file and the server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/json_reader.h"
#include "settings/settings.h"
#include "support/display.h"
#include "support/eventually.h"
#include "support/private_pulse.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_client.h"
#include "tavik_process.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::kEmail;
using test::kToken;
using test::Tavik;
using test::TestServer;

constexpr const char* kWindow = "Tavik Settings";
constexpr const char* kPassword = "let-me-in";
// The accent of the light scheme: the key cap in the header, once drawn.
constexpr unsigned kAccent = 0xf26a1b;
// A busy machine can take long to start a web process.
constexpr auto kPatience = 60s;

class SettingsWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new test::PrivateDisplay();
    bus_ = new test::PrivateSessionBus();
    no_microphone_ = new test::PrivatePulse(false);
  }
  static void TearDownTestSuite() {
    delete no_microphone_;
    delete bus_;
    delete display_;
  }

  std::filesystem::path config() const { return home_ / ".config" / "com.tavik.desktop"; }

  Settings stored() const { return load_json_file<Settings>(config(), kSettingsFile).value_or(Settings{}); }
  // What the file holds, for failure messages.
  std::string shown() const {
    Settings s = stored();
    return s.backend_url + " " + s.hotkey + " \"" + s.language + "\"";
  }

  // Clicks the window's empty top-left corner, so that no control has the
  // focus, then steps to the wanted control with Tab. Keys sent right after
  // the click can reach the window before its web view has the focus, and
  // the first Tab then only moves the focus into the view: hence the pauses,
  // the first one long enough for a busy machine.
  void focus_control(int tabs) {
    ASSERT_TRUE(keys_->click_in(kWindow, 8, 8));
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < tabs; ++i) {
      std::this_thread::sleep_for(50ms);
      keys_->injected_tap(test::kXKeyTab);
    }
    std::this_thread::sleep_for(50ms);
  }
  // A running program with its settings window drawn, brought up by a second
  // launch. Each change below gets a fresh one, so that no step has to guess
  // when the answer to the one before has reached the page.
  std::unique_ptr<Tavik> open_settings() {
    auto tavik = std::make_unique<Tavik>(home_.path());
    EXPECT_TRUE(tavik->wait_for_line("ready: hold", kPatience)) << tavik->all();
    Tavik second(home_.path());
    EXPECT_EQ(second.process().wait(kPatience), 0) << second.all();
    EXPECT_TRUE(test::eventually([&] { return keys_->window_has_colour(kWindow, kAccent); }, kPatience, 100ms))
        << "the settings view never drew\n"
        << tavik->all();
    return tavik;
  }
  void close(std::unique_ptr<Tavik> tavik) {
    EXPECT_TRUE(tavik->process().running()) << tavik->all();
    tavik->process().stop();
  }

  static test::PrivateDisplay* display_;
  static test::PrivateSessionBus* bus_;
  static test::PrivatePulse* no_microphone_;
  test::TempDir home_;
  std::unique_ptr<test::X11Client> keys_;
};

test::PrivateDisplay* SettingsWindow::display_ = nullptr;
test::PrivateSessionBus* SettingsWindow::bus_ = nullptr;
test::PrivatePulse* SettingsWindow::no_microphone_ = nullptr;

TEST_F(SettingsWindow, KeyLanguageStartAtLoginSignOutServerAndSignInReachTheirFiles) {
  keys_ = std::make_unique<test::X11Client>(display_->name());
  ASSERT_TRUE(keys_->ready());
  TestServer server(home_ / "requests.jsonl");
  Settings profile = Settings::defaults();
  profile.backend_url = server.url();
  profile.onboarded = true;
  profile.autostart_set = true;
  ASSERT_TRUE(profile.save(config()).ok());
  ASSERT_TRUE(save_json_file(config(), kSessionFile, Session{kToken, kEmail}).ok());
  const auto autostart = home_ / ".config" / "autostart" / "Tavik.desktop";
  const auto session = config() / "session.json";

  // The key select is the second stop (after "Sign out"); Down picks the next key.
  auto tavik = open_settings();
  focus_control(2);
  keys_->injected_tap(test::kXKeyDown);
  EXPECT_TRUE(test::eventually([&] { return stored().hotkey == "KEY_RIGHTALT"; }, 10s)) << shown();
  close(std::move(tavik));

  tavik = open_settings();
  focus_control(3);
  keys_->injected_tap(test::kXKeyDown);
  EXPECT_TRUE(test::eventually([&] { return stored().language == "en"; }, 10s)) << shown();
  EXPECT_EQ(stored().backend_url, server.url());
  EXPECT_EQ(stored().hotkey, "KEY_RIGHTALT") << "the other values are sent as stored";
  close(std::move(tavik));

  ASSERT_FALSE(std::filesystem::exists(autostart));
  tavik = open_settings();
  focus_control(4);
  keys_->injected_tap(test::kXKeySpace);
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(autostart); }, 10s));
  close(std::move(tavik));

  tavik = open_settings();
  focus_control(1);
  keys_->injected_tap(test::kXKeyReturn);
  EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(session); }, 10s));
  bool told_server = false;
  for (auto& r : server.requests()) {
    told_server =
        told_server || (r.find("path")->as_string() == "/api/accounts/signout/" &&
                        r.find("headers")->find("Authorization")->as_string() == std::string("Token ") + kToken);
  }
  EXPECT_TRUE(told_server);
  close(std::move(tavik));

  // Signed out, the sign-in form comes first (e-mail, password, "Sign in",
  // "Create an account"); the disclosure follows the start-at-login switch.
  const std::string localhost = "http://localhost:" + server.url().substr(server.url().rfind(':') + 1);
  tavik = open_settings();
  focus_control(8);
  keys_->injected_tap(test::kXKeyReturn);
  keys_->injected_tap(test::kXKeyTab);
  keys_->injected_chord(test::kXKeyLeftCtrl, test::kXKeyA);
  keys_->injected_text(localhost + "/");
  keys_->injected_tap(test::kXKeyReturn);
  EXPECT_TRUE(test::eventually([&] { return stored().backend_url == localhost; }, 10s)) << shown();
  EXPECT_EQ(stored().language, "en");
  close(std::move(tavik));

  tavik = open_settings();
  focus_control(1);
  keys_->injected_text(kEmail);
  keys_->injected_tap(test::kXKeyTab);
  keys_->injected_text(kPassword);
  keys_->injected_tap(test::kXKeyReturn);
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(session); }, 10s));
  EXPECT_EQ(load_json_file<Session>(config(), kSessionFile), (Session{kToken, kEmail}));
  EXPECT_TRUE(stored().autostart_set) << "start at login leaves the setting alone";
  close(std::move(tavik));
}

// session.json linked into a dotfiles folder (one that is often pushed to a
// repository): "Sign out" leaves the token in no file the program wrote, the
// link stays the user's, and the next sign-in is written through it again.
TEST_F(SettingsWindow, ASignOutThroughALinkedSessionFileLeavesTheTokenInNoFile) {
  namespace fs = std::filesystem;
  keys_ = std::make_unique<test::X11Client>(display_->name());
  ASSERT_TRUE(keys_->ready());
  TestServer server(home_ / "requests.jsonl");
  Settings profile = Settings::defaults();
  profile.backend_url = server.url();
  profile.onboarded = true;
  profile.autostart_set = true;
  ASSERT_TRUE(profile.save(config()).ok());
  const fs::path dotfiles = home_ / "dotfiles";
  fs::create_directories(dotfiles);
  const fs::path linked = dotfiles / "tavik-session.json";
  const fs::path session = config() / "session.json";
  ASSERT_TRUE(save_json_file(dotfiles, "tavik-session.json", Session{kToken, kEmail}).ok());
  fs::create_symlink(linked, session);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Every file under the home folder that holds the token, but for the test
  // server's record of the requests.
  auto holding_token = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(home_.path())) {
      if (!fs::is_regular_file(e.symlink_status()) || e.path() == home_ / "requests.jsonl") continue;
      if (read(e.path()).find(kToken) != std::string::npos) out += e.path().string() + " ";
    }
    return out;
  };

  auto tavik = open_settings();
  focus_control(1);
  keys_->injected_tap(test::kXKeyReturn);
  EXPECT_TRUE(test::eventually([&] { return read(linked) == "{}\n"; }, 10s)) << read(linked) << tavik->all();
  EXPECT_EQ(holding_token(), "");
  EXPECT_TRUE(fs::is_symlink(session)) << "the link stays";
  EXPECT_EQ(fs::read_symlink(session), linked);
  close(std::move(tavik));

  tavik = open_settings();
  focus_control(1);
  keys_->injected_text(kEmail);
  keys_->injected_tap(test::kXKeyTab);
  keys_->injected_text(kPassword);
  keys_->injected_tap(test::kXKeyReturn);
  EXPECT_TRUE(test::eventually([&] { return read(linked).find(kToken) != std::string::npos; }, 10s)) << tavik->all();
  EXPECT_TRUE(fs::is_symlink(session));
  EXPECT_EQ(load_json_file<Session>(config(), kSessionFile), (Session{kToken, kEmail}));
  EXPECT_EQ(tavik->all().find("moved the link"), std::string::npos) << tavik->all();
  close(std::move(tavik));
}

}  // namespace
}  // namespace tavik
