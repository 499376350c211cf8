// What a screen reader hears of the real tavik executable's windows, read
// through AT-SPI on a private display, session bus and accessibility bus:
// each view's texts with the welcome flow's step count and the settings
// window's version, and the indicator's status line in each state of a
// dictation against the local test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "settings/settings.h"
#include "support/accessibility_bus.h"
#include "support/child_process.h"
#include "support/display.h"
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
using Texts = std::vector<std::string>;

// A busy machine can take long to start a web process; the waits are only
// guards against a hang.
constexpr auto kPatience = 90s;
constexpr const char* kSentence = "hello world this is a test";

// The reader of accessible_texts.py: the latest texts of each window.
class ScreenReader {
 public:
  ScreenReader() : reader_({"/usr/bin/python3", TAVIK_ACCESSIBLE_TEXTS, "tavik"}, {}, 3, false) {}

  // Waits until `window` says every one of `wanted` and none of `unwanted`,
  // each as one whole text; false, with what it said, after the guard.
  ::testing::AssertionResult says(const std::string& window, const Texts& wanted, const Texts& unwanted = {}) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (holds(window, wanted, unwanted)) return ::testing::AssertionSuccess();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto line = left.count() > 0 ? reader_.read_line(left) : std::nullopt;
      if (!line) break;
      auto change = parse_json(*line);
      if (!change) continue;
      Texts texts;
      for (const auto& t : change->find("texts")->items()) texts.push_back(t.as_string());
      said_[change->find("window")->as_string()] = std::move(texts);
    }
    std::string heard;
    for (const auto& t : said_[window]) heard += " \"" + t + "\"";
    return ::testing::AssertionFailure() << "the window \"" << window << "\" said:" << heard;
  }

 private:
  bool holds(const std::string& window, const Texts& wanted, const Texts& unwanted) {
    auto it = said_.find(window);
    if (it == said_.end()) return false;
    auto has = [&](const std::string& t) { return std::find(it->second.begin(), it->second.end(), t) != it->second.end(); };
    return std::all_of(wanted.begin(), wanted.end(), has) && std::none_of(unwanted.begin(), unwanted.end(), has);
  }

  test::ChildProcess reader_;
  std::map<std::string, Texts> said_;
};

class AccessibleTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new test::PrivateDisplay();
    bus_ = new test::PrivateSessionBus();
    a11y_ = new test::PrivateAccessibilityBus();
    pulse_ = new test::PrivatePulse();
    speech_ = new test::TempDir();
    test::make_speech_wav(*speech_ / "sentence.wav", kSentence);
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete pulse_;
    delete a11y_;
    delete bus_;
    delete display_;
  }

  void write_profile(const std::string& server_url, bool onboarded, bool signed_in) {
    auto dir = home_ / ".config" / "com.tavik.desktop";
    Settings s = Settings::defaults();
    s.backend_url = server_url;
    s.onboarded = onboarded;
    s.autostart_set = true;
    ASSERT_TRUE(s.save(dir).ok());
    if (signed_in) {
      ASSERT_TRUE(save_json_file(dir, kSessionFile, Session{kToken, kEmail}).ok());
    }
  }
  std::unique_ptr<Tavik> start_tavik() {
    auto t = std::make_unique<Tavik>(home_.path());
    EXPECT_TRUE(t->wait_for_line("ready: hold", kPatience)) << t->all();
    return t;
  }

  static test::PrivateDisplay* display_;
  static test::PrivateSessionBus* bus_;
  static test::PrivateAccessibilityBus* a11y_;
  static test::PrivatePulse* pulse_;
  static test::TempDir* speech_;
  test::TempDir home_;
};

test::PrivateDisplay* AccessibleTexts::display_ = nullptr;
test::PrivateSessionBus* AccessibleTexts::bus_ = nullptr;
test::PrivateAccessibilityBus* AccessibleTexts::a11y_ = nullptr;
test::PrivatePulse* AccessibleTexts::pulse_ = nullptr;
test::TempDir* AccessibleTexts::speech_ = nullptr;

TEST_F(AccessibleTexts, TheWelcomeStepsAndTheSettingsWindowSayWhatTheyShow) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url(), false, false);
  ScreenReader reader;
  {
    auto tavik = start_tavik();
    EXPECT_TRUE(reader.says("Welcome to Tavik",
                            {"Welcome to Tavik",
                             "Hold Right Ctrl and talk. Let go, and Tavik types what you said into the app you’re using.",
                             "Email", "Password", "Sign in", "Create an account", "Step 1 of 2", "Sign in later"}));
    // A second launch brings up the settings window.
    Tavik second(home_.path());
    EXPECT_EQ(second.process().wait(kPatience), 0) << second.all();
    EXPECT_TRUE(reader.says("Tavik Settings", {"Tavik settings", "Hold Right Ctrl to talk", "Account", "Dictation",
                                               "Push-to-talk key", "Language you speak",
                                               "Start Tavik when you log in", "Advanced", "Version 0.1.0"}));
    tavik->process().stop();
  }
  // Signed in, the welcome's last step.
  write_profile(server.url(), false, true);
  auto tavik = start_tavik();
  EXPECT_TRUE(reader.says("Welcome to Tavik", {"Try it here", "Hold Right Ctrl, say a sentence, and let go.",
                                               "Your words land here", "Step 2 of 2", "Try it later"},
                          {"Step 1 of 2"}));
  tavik->process().stop();
}

TEST_F(AccessibleTexts, TheIndicatorSaysListeningTranscribingAndTheError) {
  auto release = home_ / "answer-now";
  TestServer server(home_ / "requests.jsonl", {"--hold-transcription", release.string(), "--reject-token"});
  write_profile(server.url(), true, true);
  ScreenReader reader;
  test::X11Client keys(display_->name());
  ASSERT_TRUE(keys.ready());
  auto tavik = start_tavik();

  keys.physical(test::kXKeyRightCtrl, true);
  ASSERT_TRUE(tavik->wait_for_line("listening (microphone opened in", kPatience)) << tavik->all();
  EXPECT_TRUE(reader.says("Tavik", {"Listening…"}, {"Transcribing…"}));
  pulse_->play_wav(*speech_ / "sentence.wav");
  keys.physical(test::kXKeyRightCtrl, false);
  // The server holds its answer until the file is there.
  EXPECT_TRUE(reader.says("Tavik", {"Transcribing…"}, {"Listening…"}));
  std::ofstream(release) << "go";
  EXPECT_TRUE(reader.says("Tavik", {"Sign in to Tavik first."}, {"Listening…", "Transcribing…"}));
  tavik->process().stop();
}

}  // namespace
}  // namespace tavik
