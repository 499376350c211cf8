// The whole dictation road with the real tavik executable: a private X
// display, session bus and PulseAudio with a virtual microphone, the local
// Tavik test server, and a focused text window that receives the typing.
// Keys are pressed through the X server's own keyboard device, as a person
// would press them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "api/multipart.h"
#include "core/json_reader.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/private_pulse.h"
#include "support/process_family.h"
#include "support/sanitizer_env.h"
#include "support/temp_dir.h"
#include "support/x11_client/x11_client.h"
#include "support/x11_client/x11_desktop.h"
#include "tavik_process.h"
#include "welcome_keys.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::an_empty_field_has_the_focus;
using test::copy_focused_field;
using test::family_cpu_ns;
using test::kEmail;
using test::kToken;
using test::screenshot;
using test::Tavik;
using test::TestServer;
using test::x_tool;

constexpr const char* kSentence = "hello world this is a test";

// The desktop, shared by the cases: display, bus, microphone, speech.
class DictationRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new test::PrivateDisplay();
    bus_ = new test::PrivateSessionBus();
    pulse_ = new test::PrivatePulse();
    speech_ = new test::TempDir();
    test::make_speech_wav(*speech_ / "sentence.wav", kSentence);
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete pulse_;
    delete bus_;
    delete display_;
  }

  void SetUp() override {
    keys_ = std::make_unique<test::X11Client>(display_->name());
    ASSERT_TRUE(keys_->ready());
  }

  // A profile that is onboarded, signed in and pointed at the server.
  void write_profile(const std::string& server_url, bool signed_in = true) {
    ASSERT_TRUE(test::write_profile(home_.path(), server_url, signed_in));
  }

  std::unique_ptr<Tavik> start_tavik(const std::string& program = TAVIK_PROGRAM) {
    auto t = std::make_unique<Tavik>(home_.path(), program);
    // A busy machine can take long to start the program and its web process.
    auto ready = t->wait_for_line("ready: hold", 60s);
    EXPECT_TRUE(ready.has_value()) << t->all();
    return t;
  }

  // Presses the push-to-talk key and waits until the program listens.
  void press(Tavik& tavik) {
    keys_->physical(test::kXKeyRightCtrl, true);
    ASSERT_TRUE(tavik.wait_for_line("listening (microphone opened in", 10s)) << tavik.all();
  }

  // Holds the push-to-talk key while the sentence plays into the microphone.
  void dictate(Tavik& tavik, const std::filesystem::path& wav) {
    press(tavik);
    EXPECT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik") == true; }))
        << "the indicator shows while listening";
    pulse_->play_wav(wav);
    std::this_thread::sleep_for(150ms);
    keys_->physical(test::kXKeyRightCtrl, false);
  }

  std::vector<JsonValue> transcriptions(TestServer& server) {
    std::vector<JsonValue> out;
    for (auto& r : server.requests()) {
      if (r.find("path")->as_string() == "/api/dictation/transcribe/") out.push_back(r);
    }
    return out;
  }

  static test::PrivateDisplay* display_;
  static test::PrivateSessionBus* bus_;
  static test::PrivatePulse* pulse_;
  static test::TempDir* speech_;
  test::TempDir home_;
  std::unique_ptr<test::X11Client> keys_;
};

test::PrivateDisplay* DictationRoad::display_ = nullptr;
test::PrivateSessionBus* DictationRoad::bus_ = nullptr;
test::PrivatePulse* DictationRoad::pulse_ = nullptr;
test::TempDir* DictationRoad::speech_ = nullptr;

TEST_F(DictationRoad, ASpokenSentenceIsTypedIntoTheFocusedWindow) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik();
  ASSERT_TRUE(tavik->logged("ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing allowed)")) << tavik->all();
  EXPECT_NE(keys_->window_viewable("Tavik"), true) << "the indicator starts hidden";

  dictate(*tavik, *speech_ / "sentence.wav");
  EXPECT_EQ(entry.wait_for_text(std::string(kSentence) + " "), std::string(kSentence) + " ") << tavik->all();

  auto sent = transcriptions(server);
  ASSERT_EQ(sent.size(), 1u);
  const JsonValue& r = sent[0];
  EXPECT_EQ(r.find("headers")->find("Authorization")->as_string(), std::string("Token ") + kToken);
  EXPECT_EQ(r.find("headers")->find("User-Agent")->as_string(), "Tavik/0.1.0");
  EXPECT_EQ(r.find("wav")->find("rate")->as_int64(), 16000);
  EXPECT_EQ(r.find("wav")->find("channels")->as_int64(), 1);
  EXPECT_EQ(r.find("wav")->find("bits")->as_int64(), 16);
  EXPECT_TRUE(r.find("language")->is_null()) << "an empty language sends no part";
  EXPECT_EQ(r.find("text")->as_string(), kSentence);

  EXPECT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik") != true; }))
      << "the indicator hides when idle";
}

// Each sentence the test server lists, in two voices, after a short, a
// middling and a long stretch of the hold before the speech (the microphone
// hears silence there) and with 0.3 s of the hold after it: typed exactly,
// every one. A sentence it does not list gives an empty text.
TEST_F(DictationRoad, EachListedSentenceIsTypedExactlyWhateverSilenceComesBeforeIt) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik();
  struct Case {
    std::string said, typed;
    std::vector<std::chrono::milliseconds> before;
  };
  const std::vector<Case> cases{
      {"hello world this is a test", "hello world this is a test ", {300ms, 900ms, 1500ms}},
      {"the quick brown fox jumps over the lazy dog", "the quick brown fox jumps over the lazy dog ",
       {300ms, 900ms, 1500ms}},
      {"please type this sentence for me", "please type this sentence for me ", {300ms, 900ms, 1500ms}},
      {"good morning how are you today", "", {900ms}},
  };
  std::string table;
  int exact = 0, tries = 0;
  for (const std::string voice : {"en-us", "en-gb"}) {
    for (size_t s = 0; s < cases.size(); ++s) {
      const auto wav = *speech_ / fmt::format("{}-{}.wav", voice, s);
      test::make_speech_wav(wav, cases[s].said, voice);
      for (auto before : cases[s].before) {
        press(*tavik);
        std::this_thread::sleep_for(before);
        pulse_->play_wav(wav);
        std::this_thread::sleep_for(300ms);
        keys_->physical(test::kXKeyRightCtrl, false);
        auto outcome = tavik->wait_for_any({"typed ", "into 0 chars", "no speech", "dictation failed"}, 60s);
        ASSERT_TRUE(outcome) << tavik->all();
        std::string typed;
        if (outcome->find("typed ") != std::string::npos) typed = entry.wait_for_text(cases[s].typed, 10s);
        ++tries;
        if (typed == cases[s].typed) ++exact;
        table += fmt::format("  {} {:.1f} s before: \"{}\" -> \"{}\"\n", voice, before.count() / 1000.0,
                             cases[s].said, typed);
        entry.clear();
        ASSERT_EQ(entry.wait_for_text(""), "");
      }
    }
  }
  EXPECT_EQ(exact, tries) << table;
}

// Not part of the suite (scripts/measure-sentences.sh): each listed sentence
// in espeak-ng's default voice, TAVIK_SENTENCE_TRIES times (20), after 0.3 to
// 1.2 s of the hold from the key press (spread evenly, in a shuffled order)
// and with 0.3 s of it after the speech; how often each is typed exactly,
// and how long the microphone took to open. The clips the program
// sent stay in TAVIK_SENTENCE_CLIPS when it names a folder, numbered as the
// table's tries.
TEST_F(DictationRoad, DISABLED_MeasureEachSentenceTypedExactly) {
  TestServer server(home_ / "requests.jsonl");
  // With TAVIK_SENTENCE_INTO=welcome, into the welcome window's try box
  // after a sign-in there, read back through the clipboard; else into a
  // GTK entry.
  const char* into = std::getenv("TAVIK_SENTENCE_INTO");
  const bool into_welcome = into && std::string(into) == "welcome";
  std::unique_ptr<test::EntryWindow> entry;
  if (into_welcome) {
    Settings first_run = Settings::defaults();
    first_run.backend_url = server.url();
    ASSERT_TRUE(first_run.save(home_ / ".config" / "com.tavik.desktop").ok());
  } else {
    write_profile(server.url());
    entry = std::make_unique<test::EntryWindow>();
  }
  auto tavik = start_tavik();
  if (into_welcome) {
    ASSERT_TRUE(test::eventually([&] { return keys_->window_viewable("Welcome to Tavik") == true; }, 60s))
        << tavik->all();
    ASSERT_TRUE(test::sign_in_through_welcome(kEmail, "let-me-in")) << tavik->all();
    ASSERT_TRUE(test::eventually(an_empty_field_has_the_focus, 60s, 200ms)) << tavik->all();
  }
  auto typed_text = [&](const std::string& wanted) {
    if (entry) return entry->wait_for_text(wanted, 10s);
    std::string field;
    test::eventually([&] { return (field = copy_focused_field()) == wanted; }, 10s, 500ms);
    return field;
  };
  auto clear_text = [&] {
    if (entry) {
      entry->clear();
      return entry->wait_for_text("") == "";
    }
    x_tool("xdotool key --clearmodifiers ctrl+a BackSpace");
    return test::eventually(an_empty_field_has_the_focus, 20s, 200ms);
  };
  const char* tries_text = std::getenv("TAVIK_SENTENCE_TRIES");
  const int tries = tries_text ? std::max(2, std::atoi(tries_text)) : 20;
  const std::vector<std::string> sentences{"hello world this is a test", "the quick brown fox jumps over the lazy dog",
                                           "please type this sentence for me"};
  std::vector<std::chrono::milliseconds> leads;
  for (int i = 0; i < tries; ++i) leads.push_back(300ms + 900ms * i / (tries - 1));
  std::string table, misses;
  int clip = 0;
  for (size_t s = 0; s < sentences.size(); ++s) {
    const auto wav = *speech_ / fmt::format("measured-{}.wav", s);
    test::make_speech_wav(wav, sentences[s]);
    // The same leads in another order for each sentence.
    std::vector<std::chrono::milliseconds> order = leads;
    std::rotate(order.begin(), order.begin() + (7 * s + 3) % order.size(), order.end());
    for (size_t i = 0; i + 1 < order.size(); i += 2) std::swap(order[i], order[i + 1]);
    int exact = 0;
    std::vector<long> opened_ms, seen_ms;
    for (auto before : order) {
      // The hold before the speech counts from the press, as a person's does.
      const auto pressed = std::chrono::steady_clock::now();
      keys_->physical(test::kXKeyRightCtrl, true);
      auto listening = tavik->wait_for_line("listening (microphone opened in ", 10s);
      ASSERT_TRUE(listening) << tavik->all();
      opened_ms.push_back(std::stol(listening->substr(listening->find(" in ") + 4)));
      seen_ms.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count());
      std::this_thread::sleep_until(pressed + before);
      pulse_->play_wav(wav);
      std::this_thread::sleep_for(300ms);
      keys_->physical(test::kXKeyRightCtrl, false);
      auto outcome = tavik->wait_for_any({"typed ", "into 0 chars", "no speech", "dictation failed"}, 60s);
      ASSERT_TRUE(outcome) << tavik->all();
      std::string typed;
      const std::string wanted = sentences[s] + " ";
      if (outcome->find("no speech") == std::string::npos) ++clip;
      if (outcome->find("typed ") != std::string::npos) typed = typed_text(wanted);
      if (typed == wanted) {
        ++exact;
      } else {
        misses += fmt::format("  clip {}: {:.2f} s before \"{}\": \"{}\" ({})\n", clip, before.count() / 1000.0,
                              sentences[s], typed, *outcome);
      }
      ASSERT_TRUE(clear_text());
    }
    std::sort(opened_ms.begin(), opened_ms.end());
    std::sort(seen_ms.begin(), seen_ms.end());
    table += fmt::format(
        "sentence \"{}\": {} of {} typed exactly; microphone opened in {} ms (median; {} at most), "
        "its line read {} ms after the press (median; {} at most)\n",
        sentences[s], exact, tries, opened_ms[opened_ms.size() / 2], opened_ms.back(), seen_ms[seen_ms.size() / 2],
        seen_ms.back());
  }
  if (const char* keep = std::getenv("TAVIK_SENTENCE_CLIPS")) {
    std::filesystem::create_directories(keep);
    for (const auto& f : std::filesystem::directory_iterator(home_ / "clips"))
      std::filesystem::copy_file(f.path(), std::filesystem::path(keep) / f.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::printf("%s%s", table.c_str(), misses.c_str());
}

// The test server alone, sent clips as the program sends them (16 kHz mono
// WAV): each listed sentence in two voices with 0 to 1.5 s of silence or of
// low noise (about -50 dBFS) before it and 0.3 s after it is recognised; a
// sentence it does not list gives an empty text.
TEST(TestServerSentences, EachListedSentenceIsHeardWhateverSilenceOrLowNoiseSurroundsIt) {
  test::TempDir dir;
  TestServer server(dir / "requests.jsonl");
  auto transcribe = [&](const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string boundary = random_boundary();
    std::ofstream(dir / "body", std::ios::binary) << multipart_body(boundary, bytes, "");
    std::string answer = x_tool("curl -s -H 'Authorization: Token " + std::string(kToken) +
                                "' -H 'Content-Type: multipart/form-data; boundary=" + boundary + "' --data-binary @" +
                                (dir / "body").string() + " " + server.url() + "/api/dictation/transcribe/; echo");
    auto reply = parse_json(answer);
    const JsonValue* text = reply ? reply->find("text") : nullptr;
    return text ? text->as_string() : "no text in the answer: " + answer;
  };
  const std::vector<std::pair<std::string, std::string>> sentences{
      {"hello world this is a test", "hello world this is a test"},
      {"the quick brown fox jumps over the lazy dog", "the quick brown fox jumps over the lazy dog"},
      {"please type this sentence for me", "please type this sentence for me"},
      {"good morning how are you today", ""}};
  std::string table;
  int right = 0, tries = 0;
  for (const std::string voice : {"en-us", "en-gb"}) {
    for (const auto& [said, heard] : sentences) {
      test::make_speech_wav(dir / "speech.wav", said, voice);
      // -D: without sox's dither, silence stays exact zeros, as a quiet microphone gives.
      x_tool("sox -D " + (dir / "speech.wav").string() + " -r 16000 " + (dir / "16k.wav").string());
      for (const char* before : {"0", "0.5", "1.0", "1.5"}) {
        for (bool noise : {false, true}) {
          const auto clip = dir / "clip.wav", padded = dir / "padded.wav";
          x_tool(fmt::format("sox -D {} {} pad {} 0.3", (dir / "16k.wav").string(), padded.string(), before));
          if (noise) {
            x_tool(
                fmt::format("sox -D -n -r 16000 -c 1 -b 16 {0}/noise.wav synth $(soxi -D {1}) whitenoise vol 0.006"
                            " && sox -D -m -v 1 {1} -v 1 {0}/noise.wav {2}",
                            dir.path().string(), padded.string(), clip.string()));
          } else {
            std::filesystem::rename(padded, clip);
          }
          const std::string text = transcribe(clip);
          ++tries;
          if (text == heard) ++right;
          table += fmt::format("  {} {} s of {} before: \"{}\" -> \"{}\"\n", voice, before, noise ? "noise" : "silence",
                               said, text);
        }
      }
    }
  }
  EXPECT_EQ(right, tries) << table;
}

TEST_F(DictationRoad, AShortTapAndASilentClipSendNothing) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik();

  // A tap: the release follows the press at once. Waiting for "listening"
  // first would let the clip grow by however long the microphone takes to
  // open (over 0.3 s on a busy machine).
  keys_->physical(test::kXKeyRightCtrl, true);
  keys_->physical(test::kXKeyRightCtrl, false);
  EXPECT_TRUE(tavik->wait_for_line("is too short; ignored", 10s)) << tavik->all();

  press(*tavik);
  std::this_thread::sleep_for(1200ms);  // nothing plays: the microphone hears silence
  keys_->physical(test::kXKeyRightCtrl, false);
  EXPECT_TRUE(tavik->wait_for_line("no speech", 10s)) << tavik->all();
  EXPECT_TRUE(transcriptions(server).empty());
  EXPECT_EQ(entry.text(), "");
}

TEST_F(DictationRoad, AnotherKeyDuringTheHoldDiscardsTheRecording) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik();
  press(*tavik);
  pulse_->play_wav(*speech_ / "sentence.wav");
  keys_->physical_tap(test::kXKeyA);
  keys_->physical(test::kXKeyRightCtrl, false);
  EXPECT_TRUE(tavik->wait_for_line("hotkey used in a shortcut; recording discarded", 10s)) << tavik->all();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(transcriptions(server).empty());
}

TEST_F(DictationRoad, ARejectedTokenSignsOutAndOpensTheSettingsWindow) {
  TestServer server(home_ / "requests.jsonl", {"--reject-token"});
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik();
  auto session = home_ / ".config" / "com.tavik.desktop" / "session.json";
  ASSERT_TRUE(std::filesystem::exists(session));
  dictate(*tavik, *speech_ / "sentence.wav");
  EXPECT_TRUE(tavik->wait_for_line("dictation failed: Sign in to Tavik first.", 20s)) << tavik->all();
  EXPECT_FALSE(std::filesystem::exists(session));
  EXPECT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik Settings") == true; }));
}

TEST_F(DictationRoad, ASecondLaunchBringsUpTheSettingsWindowOfTheFirst) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  auto tavik = start_tavik();
  EXPECT_EQ(keys_->count_windows("Tavik Settings"), 0);
  for (int launch = 0; launch < 2; ++launch) {
    Tavik second(home_.path());
    EXPECT_EQ(second.process().wait(15s), 0) << second.all();
    EXPECT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik Settings") == true; }));
    EXPECT_EQ(keys_->count_windows("Tavik Settings"), 1) << "no second window";
  }
  EXPECT_TRUE(tavik->process().running());
}

TEST_F(DictationRoad, AStopSignalWhileTypingEndsCleanlyAndGivesEveryBorrowedKeycodeBack) {
  // Characters the keymap lacks, each typed on a borrowed keycode.
  std::string text;
  for (int i = 0; i < 6; ++i)
    text += "\xc3\xa9\xc3\xb6\xc3\xa7\xc3\xb1\xe2\x82\xac\xce\xa9\xcf\x80\xe2\x89\x88\xe6\x97\xa5\xed\x95\x9c ";
  TestServer server(home_ / "requests.jsonl", {"--reply-text", text});
  write_profile(server.url());
  test::EntryWindow entry(true);
  const auto empty_before = keys_->empty_keycodes();
  // SIGHUP: the terminal that started the program was closed.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto tavik = start_tavik();
    dictate(*tavik, *speech_ / "sentence.wav");
    ASSERT_TRUE(entry.next_change(20s)) << tavik->all();
    ASSERT_LT(keys_->empty_keycodes().size(), empty_before.size()) << "typing on borrowed keycodes";
    ::kill(tavik->process().pid(), sig);
    EXPECT_EQ(tavik->process().wait(10s), 0) << tavik->all();
    EXPECT_EQ(keys_->empty_keycodes(), empty_before);
    for (const auto& f : std::filesystem::directory_iterator(home_ / "run")) {
      EXPECT_EQ(f.path().filename().string().find(".keycodes-"), std::string::npos) << "record left: " << f.path();
    }
    entry.clear();
    while (entry.next_change(300ms)) {
    }
  }
}

// The welcome flow of a first run: sign in, then a dictation lands in the
// flow's own box, then the welcome is finished. Keys are typed into the page
// with xdotool; the box is read back through the clipboard.
TEST_F(DictationRoad, AFirstRunSignsInThroughTheWelcomeFlowAndDictatesIntoItsTryBox) {
  TestServer server(home_ / "requests.jsonl");
  // Nothing but the server's address: not onboarded, not signed in.
  auto dir = home_ / ".config" / "com.tavik.desktop";
  Settings s = Settings::defaults();
  s.backend_url = server.url();
  ASSERT_TRUE(s.save(dir).ok());
  auto tavik = start_tavik();
  ASSERT_TRUE(test::eventually([&] { return keys_->window_viewable("Welcome to Tavik") == true; }, 30s))
      << tavik->all();
  ASSERT_TRUE(test::sign_in_through_welcome(kEmail, "let-me-in")) << tavik->all();
  auto signed_in = [&] {
    for (auto& r : server.requests()) {
      if (r.find("path")->as_string() == "/api/accounts/signin/") return true;
    }
    return false;
  };
  ASSERT_TRUE(test::eventually(signed_in, 20s)) << tavik->all();
  auto session = dir / "session.json";
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(session); }, 10s));
  // The try step follows the sign-in's answer and gives its empty box the
  // focus; until then the e-mail field has it.
  ASSERT_TRUE(test::eventually(an_empty_field_has_the_focus, 60s, 200ms)) << tavik->all();
  screenshot("welcome-try-it");

  press(*tavik);
  pulse_->play_wav(*speech_ / "sentence.wav");
  screenshot("pill-listening");
  std::this_thread::sleep_for(150ms);
  keys_->physical(test::kXKeyRightCtrl, false);
  ASSERT_TRUE(tavik->wait_for_line("typed ", 30s)) << tavik->all();
  std::this_thread::sleep_for(500ms);
  screenshot("welcome-tried");
  // The copy goes through the toolkit's clipboard, which a busy machine can
  // be slow to fill: ask again until it answers, then compare what it holds.
  std::string field;
  test::eventually([&] { return (field = copy_focused_field()) == std::string(kSentence) + " "; }, 20s, 500ms);
  EXPECT_EQ(field, std::string(kSentence) + " ");
  EXPECT_EQ(transcriptions(server).size(), 1u);

  // From the box, the next stop is the footer's "Done"; pressing it ends the welcome.
  x_tool("xdotool key Tab Return");
  EXPECT_TRUE(test::eventually([&] { return keys_->count_windows("Welcome to Tavik") == 0; }, 10s)) << tavik->all();
  auto stored = load_json_file<Settings>(dir, kSettingsFile);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->onboarded) << tavik->all();
  EXPECT_EQ(load_json_file<Session>(dir, kSessionFile), (Session{kToken, kEmail}));
}

// Not part of the suite: pictures of the pill in each state to look at, on a
// coloured desktop: first without a compositing manager, where the window
// takes the pill's shape, then over one, where it is transparent.
//   TAVIK_E2E_SHOTS=DIR [GTK_THEME=Adwaita:dark] e2e_dictation --gtest_also_run_disabled_tests
//   --gtest_filter='*ShotsOfThePill*'
TEST_F(DictationRoad, DISABLED_ShotsOfThePill) {
  ASSERT_NE(getenv("TAVIK_E2E_SHOTS"), nullptr);
  test::X11Desktop desktop(display_->name());
  ASSERT_TRUE(desktop.connected());
  desktop.fill_root(0x7f9faf);
  TestServer server(home_ / "requests.jsonl", {"--reject-token"});
  write_profile(server.url());
  auto tavik = start_tavik();
  std::this_thread::sleep_for(2s);  // the indicator's page loads after "ready"
  auto shoot = [&](const std::string& desktop_kind) {
    press(*tavik);
    pulse_->play_wav(*speech_ / "sentence.wav");
    screenshot("pill-listening-" + desktop_kind);
    std::this_thread::sleep_for(150ms);
    keys_->physical(test::kXKeyRightCtrl, false);
    screenshot("pill-transcribing-" + desktop_kind);
    ASSERT_TRUE(tavik->wait_for_line("dictation failed", 20s)) << tavik->all();
    std::this_thread::sleep_for(300ms);
    screenshot("pill-error-" + desktop_kind);
    // The error's pill hides by itself, 3.5 s after it showed.
    ASSERT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik") != true; }, 20s)) << tavik->all();
  };
  shoot("uncomposited");
  ASSERT_TRUE(desktop.start_compositor());
  shoot("composited");
}

// Not part of the suite: scripts/measure-soak.sh runs it. Dictation after
// dictation through the real program (TAVIK_SOAK_DICTATIONS, 300 by default;
// TAVIK_SOAK_PROGRAM runs another build's executable instead), and after the
// 10th and every 25th what the program's whole process family holds: memory
// (distinct resident pages, PSS), threads and descriptors. Beside it the same
// figures for two bare WebKitGTK pages (tests/e2e/bare_page) that are shown,
// follow a level with a beak once per display frame and are hidden over the
// same holds: one drawn with accelerated compositing, one without.
TEST_F(DictationRoad, DISABLED_Soak) {
  const char* count_text = std::getenv("TAVIK_SOAK_DICTATIONS");
  const int dictations = count_text ? std::max(10, std::atoi(count_text)) : 300;
  const char* program = std::getenv("TAVIK_SOAK_PROGRAM");
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry;
  auto tavik = start_tavik(program ? program : TAVIK_PROGRAM);
  struct Peer {
    const char* name;
    std::unique_ptr<test::ChildProcess> process;
  };
  std::vector<Peer> peers;
  // Drawn as the indicator is, and as the other windows are.
  for (const char* drawing : {"accelerated", "unaccelerated"}) {
    auto page = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{TAVIK_BARE_PAGE, "own", drawing},
        std::map<std::string, std::string>{{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}, 3);
    ASSERT_EQ(page->read_line(120s), "ready") << "the bare page (" << drawing << ") did not load";
    peers.push_back({drawing, std::move(page)});
  }
  auto tell_peers = [&](int sig) {
    for (auto& p : peers) ::kill(p.process->pid(), sig);
  };
  auto mb = [](int64_t kb) { return static_cast<double>(kb) / 1024.0; };
  auto figures = [&](const std::vector<test::ProcessFootprint>& family, int64_t distinct_kb) {
    const auto total = test::footprint_total(family);
    std::string parts;
    for (const auto& p : family) parts += fmt::format(" {} {:.1f}/{:.1f}", p.name, mb(p.pss_kb), mb(p.anon_kb));
    return fmt::format(
        "{:.1f} MB distinct resident, {:.1f} MB PSS ({:.1f} MB anonymous), {} threads, {} descriptors (PSS in MB, "
        "all/anonymous:{})",
        mb(distinct_kb), mb(total.pss_kb), mb(total.anon_kb), total.threads, total.descriptors, parts);
  };
  // Distinct resident pages (in pss_kb's place), PSS and anonymous memory at
  // the first report and at the last.
  struct Held {
    test::ProcessFootprint total;
    int64_t distinct_kb = 0;
  };
  std::map<std::string, std::pair<Held, Held>> first_and_last;
  auto report = [&](int done) {
    std::vector<std::pair<std::string, pid_t>> families{{"tavik", tavik->process().pid()}};
    for (auto& p : peers) families.emplace_back(std::string("bare page, ") + p.name, p.process->pid());
    std::printf("after %d dictations:\n", done);
    for (auto& [who, root] : families) {
      const auto family = test::family_footprint(root);
      const int64_t distinct_kb = test::family_distinct_resident_kb(root);
      std::printf("  %s: %s\n", who.c_str(), figures(family, distinct_kb).c_str());
      auto& [first, last] = first_and_last[who];
      last = {test::footprint_total(family), distinct_kb};
      if (first.distinct_kb == 0) first = last;
    }
    std::fflush(stdout);
  };
  std::this_thread::sleep_for(2s);  // the indicator's page loads after "ready"
  report(0);
  std::map<std::string, int> outcomes;
  const std::string sentence = std::string(kSentence) + " ";
  const auto began = std::chrono::steady_clock::now();
  for (int i = 1; i <= dictations; ++i) {
    keys_->physical(test::kXKeyRightCtrl, true);
    ASSERT_TRUE(tavik->wait_for_line("listening (microphone opened in ", 20s)) << tavik->all();
    tell_peers(SIGUSR1);
    pulse_->play_wav(*speech_ / "sentence.wav");
    std::this_thread::sleep_for(150ms);
    keys_->physical(test::kXKeyRightCtrl, false);
    tell_peers(SIGUSR2);
    auto outcome = tavik->wait_for_any({"typed ", "into 0 chars", "no speech", "dictation failed"}, 60s);
    ASSERT_TRUE(outcome) << tavik->all();
    if (outcome->find("typed ") != std::string::npos) {
      outcomes[entry.wait_for_text(sentence) == sentence ? "typed" : "typed, but not the sentence"] += 1;
      entry.clear();
    } else {
      outcomes[outcome->find("into 0 chars") != std::string::npos ? "empty text from the server"
               : outcome->find("no speech") != std::string::npos  ? "no speech heard"
                                                                  : "failed"] += 1;
    }
    if (i == 10) first_and_last.clear();  // the growth is taken from the 10th on
    if (i == 10 || i % 25 == 0 || i == dictations) report(i);
  }
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60.0;
  std::printf("%d dictations in %.1f min:", dictations, minutes);
  for (auto& [what, n] : outcomes) std::printf(" %s %d;", what.c_str(), n);
  std::printf("\n");
  for (auto& [who, span] : first_and_last) {
    const auto& [from, to] = span;
    auto growth = [&](int64_t a, int64_t b) {
      return fmt::format("{:.1f} MB -> {:.1f} MB ({:+.1f} %, {:+.2f} MB per 100 dictations)", mb(a), mb(b),
                         100.0 * static_cast<double>(b - a) / static_cast<double>(std::max<int64_t>(1, a)),
                         100.0 * mb(b - a) / std::max(1, dictations - 10));
    };
    std::printf("%s from dictation 10 to %d: distinct resident %s; PSS %s; anonymous %s\n", who.c_str(), dictations,
                growth(from.distinct_kb, to.distinct_kb).c_str(), growth(from.total.pss_kb, to.total.pss_kb).c_str(),
                growth(from.total.anon_kb, to.total.anon_kb).c_str());
  }
  for (auto& p : peers) p.process->stop();
}

// Not part of the suite: scripts/measure-dictation.sh runs it and prints the
// program's own figures over twenty dictations and ten idle seconds, each
// beside its peer: release -> first typed character beside upload and
// recognition alone (curl posting each clip again to the same server right
// after its dictation), the hold's CPU beside parecord's.
TEST_F(DictationRoad, DISABLED_MeasureTwentyDictations) {
  TestServer server(home_ / "requests.jsonl");
  write_profile(server.url());
  test::EntryWindow entry(true);
  auto tavik = start_tavik();
  std::this_thread::sleep_for(1s);  // nobody presses the key in the very moment the program is ready
  auto number_in = [](const std::string& line, const std::string& before) {
    auto at = line.find(before);
    return std::stol(line.substr(at + before.size()));
  };
  // The clip the program just sent, posted again by curl to the same server:
  // upload and recognition alone, at the same moment of the run.
  auto curl_last_clip = [&]() -> std::optional<double> {
    std::filesystem::path newest;
    for (const auto& clip : std::filesystem::directory_iterator(home_ / "clips")) {
      if (newest.empty() || clip.last_write_time() > std::filesystem::last_write_time(newest)) newest = clip.path();
    }
    std::ifstream in(newest, std::ios::binary);
    std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), {});
    std::string boundary = random_boundary();
    auto body_path = home_ / "body";
    std::ofstream(body_path, std::ios::binary) << multipart_body(boundary, wav, "");
    test::ChildProcess curl(
        {"sh", "-c",
         "curl -s -o /dev/null -w '%{http_code} %{time_total}\\n' -H 'Authorization: Token " + std::string(kToken) +
             "' -H 'Content-Type: multipart/form-data; boundary=" + boundary + "' --data-binary @" +
             body_path.string() + " " + server.url() + "/api/dictation/transcribe/ >&3"},
        {}, 3);
    auto line = curl.read_line(20s);
    if (!line || !line->starts_with("200 ")) return std::nullopt;
    return std::stod(line->substr(4)) * 1000;
  };
  std::vector<long> opened, typed, transcribed, first_char, curl_ms;
  // The same two figures less the server's own time for that very request
  // (recognition on a machine that is busy differs from run to run).
  std::vector<double> first_char_beyond, curl_beyond;
  auto last_handled_ms = [&](std::string_view agent) {
    double handled = 0;
    for (auto& r : transcriptions(server)) {
      const JsonValue* who = r.find("headers") ? r.find("headers")->find("User-Agent") : nullptr;
      if (who && who->as_string().starts_with(agent) && r.find("handled_ms"))
        handled = r.find("handled_ms")->as_double();
    }
    return handled;
  };
  std::vector<double> held_cpu, peer_cpu;
  std::map<std::string, int64_t> held_by_thread;  // summed over the holds
  // The peer of the hold: parecord capturing from the same microphone the
  // whole time, its CPU taken over the same stretches.
  test::ChildProcess parecord({"sh", "-c", "exec parecord --raw --rate=16000 --channels=1 --format=s16le >/dev/null"});
  std::string expected;
  const char* rounds_text = std::getenv("TAVIK_MEASURE_ROUNDS");
  const int rounds = rounds_text ? std::max(2, std::atoi(rounds_text)) : 20;
  for (int i = 0; i < rounds; ++i) {
    keys_->physical(test::kXKeyRightCtrl, true);
    auto listening = tavik->wait_for_line("listening (microphone opened in ", 10s);
    ASSERT_TRUE(listening) << tavik->all();
    opened.push_back(number_in(*listening, "microphone opened in "));
    // The hold proper: the pill is up and the level flows while the sentence plays.
    ASSERT_TRUE(test::eventually([&] { return keys_->window_viewable("Tavik") == true; })) << tavik->all();
    auto hold_began = std::chrono::steady_clock::now();
    std::map<std::string, int64_t> threads_before, threads_after;
    int64_t ours_before = family_cpu_ns(tavik->process().pid(), &threads_before);
    int64_t peer_before = family_cpu_ns(parecord.pid());
    pulse_->play_wav(*speech_ / "sentence.wav");
    std::this_thread::sleep_for(150ms);
    const double held_ns = static_cast<double>((std::chrono::steady_clock::now() - hold_began).count());
    held_cpu.push_back(
        100.0 * static_cast<double>(family_cpu_ns(tavik->process().pid(), &threads_after) - ours_before) / held_ns);
    for (auto& [name, ns] : threads_after) held_by_thread[name] += ns - threads_before[name];
    peer_cpu.push_back(100.0 * static_cast<double>(family_cpu_ns(parecord.pid()) - peer_before) / held_ns);
    keys_->physical(test::kXKeyRightCtrl, false);
    auto released = std::chrono::steady_clock::now();
    expected += std::string(kSentence) + " ";
    // The window reports each change with its own monotonic clock.
    std::optional<int64_t> first_ns;
    for (;;) {
      auto change = entry.next_change(20s);
      ASSERT_TRUE(change) << tavik->all();
      if (!first_ns) first_ns = change->monotonic_ns;
      if (change->chars == static_cast<int64_t>(expected.size())) break;
    }
    const double first_char_ms = static_cast<double>(*first_ns - released.time_since_epoch().count()) / 1e6;
    first_char.push_back(std::lround(first_char_ms));
    auto heard = tavik->wait_for_line("transcribed ", 20s);
    ASSERT_TRUE(heard) << tavik->all();
    transcribed.push_back(number_in(*heard, " chars in "));
    auto done = tavik->wait_for_line("typed ", 20s);
    ASSERT_TRUE(done) << tavik->all();
    typed.push_back(number_in(*done, "typed "));
    ASSERT_EQ(entry.text(), expected);
    const double ours_handled = last_handled_ms("Tavik/");
    auto curl_took = curl_last_clip();
    ASSERT_TRUE(curl_took) << "curl got no answer";
    curl_ms.push_back(std::lround(*curl_took));
    first_char_beyond.push_back(first_char_ms - ours_handled);
    curl_beyond.push_back(*curl_took - last_handled_ms("curl/"));
  }
  parecord.stop();
  auto median = [](auto v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto cpu_ticks = [&] {
    std::ifstream stat("/proc/" + std::to_string(tavik->process().pid()) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; stat >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    return ticks;
  };
  std::this_thread::sleep_for(2s);
  long before = cpu_ticks();
  std::this_thread::sleep_for(10s);
  double idle_percent = 100.0 * static_cast<double>(cpu_ticks() - before) / sysconf(_SC_CLK_TCK) / 10.0;

  std::vector<long> after_first(opened.begin() + 1, opened.end());
  std::printf("microphone opened (ms): first %ld, median of the rest %ld, max %ld\n", opened[0], median(after_first),
              *std::max_element(after_first.begin(), after_first.end()));
  std::printf("typed after release (ms): median %ld, min %ld, max %ld\n", median(typed),
              *std::min_element(typed.begin(), typed.end()), *std::max_element(typed.begin(), typed.end()));
  std::printf("voice check, upload and recognition (ms): median %ld\n", median(transcribed));
  std::printf("release -> first typed character (ms): median %ld over %zu\n", median(first_char), first_char.size());
  std::printf("upload and recognition alone, curl (ms): median %ld over %zu\n", median(curl_ms), curl_ms.size());
  std::printf("release -> first typed character beyond the server's own time (ms): median %.1f over %zu\n",
              median(first_char_beyond), first_char_beyond.size());
  std::printf("upload and recognition alone, curl, beyond the server's own time (ms): median %.1f over %zu\n",
              median(curl_beyond), curl_beyond.size());
  std::printf("held CPU, whole process family, pill shown (%% of a core): median %.2f over %zu\n", median(held_cpu),
              held_cpu.size());
  std::printf("held CPU, parecord over the same stretches (%% of a core): median %.2f over %zu\n", median(peer_cpu),
              peer_cpu.size());
  std::printf("held CPU by thread:%s\n", test::busiest_threads(held_by_thread).c_str());
  std::printf("idle CPU over 10 s: %.2f%% of a core\n", idle_percent);
}

}  // namespace
}  // namespace tavik
