/*
 * Runs setup_app against fakes, one program start per Start object. A Start points the
 * configuration folder at a private temporary directory, fills SetupPlatform with fake or failing
 * hooks and builds a fresh App for each run(), so a test first writes or damages files, then runs,
 * then checks three outputs: the log lines, the windows and state the fake shell received, and the
 * files left on disk. The destructor drops the shell first and then waits for every named pipeline
 * thread to end, so no thread outlives the fakes it uses.
 */
#include "lib/setup_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "commands/app_state.h"
#include "engine/engine_fakes.h"
#include "engine/named_thread.h"
#include "settings/record_json.h"
#include "support/eventually.h"
#include "support/fake_keyboard.h"
#include "support/fake_shell.h"
#include "support/file_holder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "windows/tray.h"

namespace tavik {
namespace {

// Counts every enable() call, refused or not, so is_enabled() turns true after a single call even
// if that call returned the refusal text.
struct FakeStartAtLogin : platform::StartAtLogin {
  std::optional<std::string> refuse;
  int enables = 0;
  Result<void, std::string> enable() override {
    ++enables;
    if (refuse) return Err(*refuse);
    return {};
  }
  Result<void, std::string> disable() override { return {}; }
  Result<bool, std::string> is_enabled() override { return enables > 0; }
};

// Reports every stroke of the group as sent and no error text, so typing never fails in these
// starts.
struct SilentSender : KeySender {
  size_t send(std::span<const KeyStroke> group) override { return group.size(); }
  std::string last_error_text() override { return {}; }
};

struct NoLinks : platform::LinkOpener {
  Result<void, std::string> open(std::string_view) override { return {}; }
};

// Accepts item text and drops it.
struct FakeTray : TrayIcon {
  void set_item_text(std::string_view, std::string) override {}
};

// One start of the program against fakes, in a private configuration directory.
struct Start {
  test::TempDir home;
  std::filesystem::path dir = home / "cfg" / "com.tavik.desktop";
  // Owned through a pointer so the destructor can release it before the thread check; `shell` is a
  // reference into it and is valid until that reset.
  std::unique_ptr<test::FakeShell> owned_shell = std::make_unique<test::FakeShell>();
  test::FakeShell& shell = *owned_shell;
  TaskRuntime runtime{1, 1};
  AppContext context{builtin_app_config(), {}, std::nullopt, nullptr, nullptr};
  FakeStartAtLogin autostart;
  NoLinks links;
  std::shared_ptr<test::FakeKeyboard> keyboard = std::make_shared<test::FakeKeyboard>();
  // When set, the tray hook fails with this text instead of giving a FakeTray.
  std::optional<std::string> tray_error;
  bool key_sender = true;  // whether the key sender opens
  SetupPlatform platform;

  // setenv makes home/cfg the configuration folder, which is where `dir` lies.
  Start() {
    setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    // The recorder always opens on a fake microphone, while the typer always fails, so any start
    // has audio but no typist.
    platform.dictation.make_recorder = [](LevelListener) -> std::unique_ptr<Recorder> {
      return std::make_unique<test::FakeRecorder>(std::make_shared<test::FakeMic>());
    };
    platform.dictation.make_typer = []() -> Result<std::unique_ptr<Typer>, TypeError> {
      return Err(TypeError::failed("no typist here"));
    };
    platform.dictation.open_keyboard = keyboard->opener();
    // This lambda and the tray lambda capture `this` and read key_sender and tray_error at call
    // time, so a test may change them after construction and before run().
    platform.dictation.masking_key_sender = [this]() -> std::shared_ptr<KeySender> {
      if (!key_sender) return nullptr;
      return std::make_shared<SilentSender>();
    };
    platform.tray = [this](TraySpec) -> Result<std::shared_ptr<TrayIcon>, std::string> {
      if (tray_error) return Err(*tray_error);
      // The explicit shared_ptr<TrayIcon> converts the FakeTray pointer to the Result's value
      // type.
      return std::shared_ptr<TrayIcon>(std::make_shared<FakeTray>());
    };
  }
  // The program's threads end before the fakes they use: releasing the
  // registered state stops the key threads, and the worker ends with the engine.
  ~Start() {
    owned_shell.reset();
    // Polls for up to 10 seconds; a failure reports how many threads were still running.
    EXPECT_TRUE(test::eventually([] { return running_named_threads() == 0; }, std::chrono::seconds(10)))
        << running_named_threads() << " pipeline thread(s) outlived the start";
  }
  // ASSERT inside a helper returns only from the helper, so the calling test goes on after a
  // failed save.
  void write_settings(Settings s) { ASSERT_TRUE(s.save(dir).ok()); }
  void write_session() { ASSERT_TRUE(save_json_file(dir, kSessionFile, Session{"tok", "me@x.example"}).ok()); }
  // The App lives only for this call; afterwards, only what setup_app put into the shell's managed
  // state can be checked.
  Result<void, std::string> run() {
    App app{shell, runtime, context, autostart, links};
    return setup_app(app, platform);
  }
  // Labels in creation order, so the expectations check the order as well as the set.
  std::vector<std::string> windows_created() {
    std::vector<std::string> out;
    for (auto& w : shell.created) out.push_back(w.label);
    return out;
  }
};

// autostart_set is true, so starts built from this never call enable(); each row below expects
// zero enables.
Settings onboarded() {
  Settings s = Settings::defaults();
  s.onboarded = true;
  s.autostart_set = true;
  return s;
}

// Keeps only lines of the given level whose target is tavik_lib, which leaves out lines from other
// targets.
std::vector<std::string> messages(const test::LogCapture& log, log::Level level) {
  std::vector<std::string> out;
  for (auto& l : log.lines()) {
    if (l.level == level && l.target == "tavik_lib") out.push_back(l.message);
  }
  return out;
}

// With no settings file the defaults apply (onboarded false): start at login is enabled once, the
// flag is saved, and the onboarding window follows the indicator.
TEST(SetupApp, FirstStartOnACleanProfile) {
  Start start;
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  EXPECT_EQ(start.autostart.enables, 1);
  auto saved = load_json_file<Settings>(start.dir, kSettingsFile);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->autostart_set);
  EXPECT_FALSE(saved->onboarded);
  EXPECT_EQ(start.windows_created(), (std::vector<std::string>{"indicator", "onboarding"}));
  EXPECT_EQ(messages(log, log::Level::Info),
            (std::vector<std::string>{"ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing allowed)"}));
  auto state = start.shell.managed_state().get<AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->hotkey.lock()->has_value());
  EXPECT_TRUE(state->shared->settings.get().autostart_set);
  EXPECT_FALSE(state->setup_script.has_value());
  EXPECT_NE(start.shell.managed_state().get<TrayHintItem>(), nullptr);
}

// A refused enable leaves autostart_set false and saves nothing, so the next start finds no file
// and calls enable() again.
TEST(SetupApp, StartAtLoginRefusedWritesNothingAndTriesAgainNextTime) {
  Start start;
  start.autostart.refuse = "no autostart folder";
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  EXPECT_EQ(messages(log, log::Level::Warn),
            (std::vector<std::string>{"could not turn on start at login: no autostart folder"}));
  EXPECT_FALSE(std::filesystem::exists(start.dir / "settings.json"));
}

TEST(SetupApp, AFailedFirstSaveWarnsAndKeepsTheFlagInMemory) {
  Start start;
  // A non-empty directory at the file's path makes the save fail while the flag stays set in
  // memory.
  std::filesystem::create_directories(start.dir / "settings.json" / "x");  // a directory where the file goes
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  auto warnings = messages(log, log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("could not save settings: ")) << warnings[0];
  EXPECT_TRUE(start.shell.managed_state().get<AppState>()->shared->settings.get().autostart_set);
}

TEST(SetupApp, ADamagedSettingsFileIsKeptAsideNotReplacedByTheFirstRunSave) {
  Start start;
  // The trailing comma makes this invalid JSON, so the file is moved to settings.json.bad byte for
  // byte and a fresh file is saved.
  const std::string damaged = "{\"backend_url\": \"https://mine.example\", \"onboarded\": true,}";
  std::filesystem::create_directories(start.dir);
  std::ofstream(start.dir / "settings.json") << damaged;
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  EXPECT_EQ(start.autostart.enables, 1) << "the defaults apply, first run included";
  auto saved = load_json_file<Settings>(start.dir, kSettingsFile);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->autostart_set);
  std::ifstream kept(start.dir / "settings.json.bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
  EXPECT_NE(log.text().find("aside to " + (start.dir / "settings.json.bad").string()), std::string::npos) << log.text();
}

std::string content(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A virus scanner or a sync tool may hold the file all through the start.
TEST(SetupApp, ASettingsFileThatAnotherProgramHoldsIsNeitherMovedNorReplaced) {
  Start start;
  Settings mine = onboarded();
  mine.backend_url = "https://mine.example";
  start.write_settings(mine);
  start.write_session();
  const std::string before = content(start.dir / "settings.json");
  test::LogCapture log;
  {
    // The file stays held only inside this block, so the content checks below run after it is
    // released.
    test::FileHolder holder(start.dir / "settings.json", test::FileHolder::Way::ShareDelete);
    ASSERT_TRUE(holder.held()) << holder.error();
    ASSERT_TRUE(start.run().ok());
  }
  // The defaults say the welcome is not finished; the file most likely says
  // it is, and a welcome that could not be finished stays shut.
  EXPECT_EQ(start.windows_created(), std::vector<std::string>{"indicator"});
  EXPECT_EQ(content(start.dir / "settings.json"), before);
  EXPECT_FALSE(std::filesystem::exists(start.dir / "settings.json.bad"));
  EXPECT_EQ(start.autostart.enables, 0) << "no first run: start at login stays as the user left it";
  EXPECT_NE(log.text().find((start.dir / "settings.json").string() + " is in use by another program"),
            std::string::npos)
      << log.text();
  // The in-memory settings are the defaults, not the file's contents, because the held file was
  // never read.
  EXPECT_EQ(start.shell.managed_state().get<AppState>()->shared->settings.get(), Settings::defaults());
}

TEST(SetupApp, AnUnusableSessionFileStaysForTheNextSignInToReplace) {
  Start start;
  start.write_settings(onboarded());
  // Unlike settings, a damaged session is left where it is and nothing named .bad is made; the
  // session stays empty until the next sign-in writes it.
  const std::string damaged = "{\"token\": \"tok-secret\", \"email\": \"me@x.example\",}";
  std::ofstream(start.dir / "session.json") << damaged;
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  EXPECT_EQ(content(start.dir / "session.json"), damaged);
  EXPECT_FALSE(std::filesystem::exists(start.dir / "session.json.bad"));
  EXPECT_FALSE(start.shell.managed_state().get<AppState>()->shared->session.get().has_value());
  EXPECT_NE(log.text().find("ignoring unreadable " + (start.dir / "session.json").string()), std::string::npos)
      << log.text();
}

TEST(SetupApp, RecordFilesLinkedToAnotherProgramsFilesAreLeftAloneByTheFirstRun) {
  Start start;
  namespace fs = std::filesystem;
  // Valid JSON with no Settings field: it counts as unusable, which produces the logged message
  // checked below.
  const std::string package = R"({"name": "web", "version": "1.0.0", "private": true})";
  const std::string notes = "not JSON at all\n";
  std::ofstream(start.home / "package.json") << package;
  std::ofstream(start.home / "notes.txt") << notes;
  fs::create_directories(start.dir);
  // Both record files are symlinks; the start renames the links themselves to .bad, leaves their
  // targets untouched, and saves a plain settings file in place.
  fs::create_symlink(start.home / "package.json", start.dir / "settings.json");
  fs::create_symlink(start.home / "notes.txt", start.dir / "session.json");
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());

  EXPECT_EQ(content(start.home / "package.json"), package);
  EXPECT_EQ(content(start.home / "notes.txt"), notes);
  EXPECT_TRUE(fs::is_symlink(start.dir / "settings.json.bad"));
  EXPECT_TRUE(fs::is_symlink(start.dir / "session.json.bad"));
  auto saved = load_json_file<Settings>(start.dir, kSettingsFile);
  ASSERT_TRUE(saved.has_value()) << "the first run's save made a file of its own";
  EXPECT_FALSE(fs::is_symlink(start.dir / "settings.json"));
  EXPECT_TRUE(saved->autostart_set);
  auto state = start.shell.managed_state().get<AppState>();
  EXPECT_FALSE(state->shared->session.get().has_value());
  EXPECT_NE(log.text().find("no field of struct Settings among the object's members"), std::string::npos)
      << log.text();
}

TEST(SetupApp, TheFirstWindowFollowsOnboardingReadinessAndTheSession) {
  struct Row {
    bool onboarded;
    const char* hotkey;
    bool session;
    std::vector<std::string> windows;
  };
  // A start with onboarding finished, a known key and a session opens only the indicator; without
  // a session it also opens settings; without onboarding, or with an unknown key such as KEY_NOPE,
  // it opens onboarding.
  const Row rows[] = {
      {true, "KEY_RIGHTCTRL", true, {"indicator"}},
      {true, "KEY_RIGHTCTRL", false, {"indicator", "settings"}},
      {false, "KEY_RIGHTCTRL", true, {"indicator", "onboarding"}},
      {true, "KEY_NOPE", true, {"indicator", "onboarding"}},  // not ready
  };
  for (const auto& row : rows) {
    Start start;
    Settings s = onboarded();
    s.onboarded = row.onboarded;
    s.hotkey = row.hotkey;
    start.write_settings(s);
    if (row.session) start.write_session();
    test::LogCapture log;
    ASSERT_TRUE(start.run().ok());
    EXPECT_EQ(start.windows_created(), row.windows) << row.hotkey << " " << row.onboarded << row.session;
    EXPECT_EQ(start.autostart.enables, 0) << "autostart_set is true already";
  }
}

TEST(SetupApp, AnUnknownKeyIsLoggedAndTheStartGoesOnWithoutPushToTalk) {
  Start start;
  Settings s = onboarded();
  s.hotkey = "KEY_NOPE";
  start.write_settings(s);
  test::LogCapture log;
  ASSERT_TRUE(start.run().ok());
  // The unknown key is logged as an error and named in the ready line with its KEY_ prefix
  // dropped, so KEY_NOPE shows as NOPE.
  EXPECT_EQ(messages(log, log::Level::Error), (std::vector<std::string>{"unknown key \"KEY_NOPE\""}));
  EXPECT_EQ(messages(log, log::Level::Info),
            (std::vector<std::string>{"ready: hold NOPE to talk (0 keyboard(s) readable, typing allowed)"}));
  EXPECT_FALSE(start.shell.managed_state().get<AppState>()->hotkey.lock()->has_value());
}

// Without a keyboard hook or a key sender the ready line, the first window
// and the state's access say so (Windows needs neither to be granted).
TEST(SetupApp, TheReadyLineAndTheWelcomeFollowWhatThePlatformGives) {
  struct Row {
    const char* what;
    bool hook;
    bool key_sender;
    const char* line;  // elsewhere than on Windows
    std::vector<std::string> windows;
  };
  const Row rows[] = {
      {"both", true, true, "ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing allowed)", {"indicator"}},
      {"no hook", false, true, "ready: hold Right Ctrl to talk (0 keyboard(s) readable, typing allowed)",
       {"indicator", "onboarding"}},
      {"no key sender", true, false, "ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing not allowed)",
       {"indicator"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Start start;
    start.write_settings(onboarded());
    start.write_session();
    start.key_sender = r.key_sender;
    if (!r.hook) {
      // The failing hook stands for a keyboard that cannot be read; the row then expects 0
      // readable keyboards.
      start.platform.dictation.open_keyboard = []() -> Result<std::unique_ptr<KeyboardSource>, std::string> {
        return Err(std::string("the X server has no XInput extension"));
      };
    }
    test::LogCapture log;
    ASSERT_TRUE(start.run().ok());
    // When kAccessFromKeyIdAlone is set, the row's line and windows are not used: the ready line
    // always reports one keyboard with typing allowed, and only the indicator opens.
    const std::string line = kAccessFromKeyIdAlone
                                 ? "ready: hold Right Ctrl to talk (1 keyboard(s) readable, typing allowed)"
                                 : r.line;
    EXPECT_EQ(messages(log, log::Level::Info), std::vector<std::string>{line});
    EXPECT_EQ(start.windows_created(),
              kAccessFromKeyIdAlone ? std::vector<std::string>{"indicator"} : r.windows);
    // can_type follows the key sender on every platform, even where the ready line does not.
    EXPECT_EQ(start.shell.managed_state().get<AppState>()->can_type, r.key_sender);
  }
}

TEST(SetupApp, AnIndicatorOrTrayThatCannotBeMadeFailsTheStartAndStopsTheKeyThreads) {
  {
    Start start;
    start.tray_error = "no tray here";
    auto r = start.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no tray here");
    // A failed start registers no AppState.
    EXPECT_EQ(start.shell.managed_state().get<AppState>(), nullptr);
    // The keyboard opened before the tray failed; this polls up to 200 times 10 ms, about two
    // seconds, for its hook to close.
    for (int i = 0; i < 200 && start.keyboard->open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(start.keyboard->open()) << "the hook was stopped";
  }
  {
    Start start;
    // A window that the shell cannot create fails the start, and the shell's error text is the
    // start's error.
    start.shell.create_error = "no display";
    auto r = start.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no display");
  }
}

}  // namespace
}  // namespace tavik
