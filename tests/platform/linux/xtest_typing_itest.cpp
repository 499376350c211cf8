#include <poll.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "engine/hotkey_hold.h"
#include "engine/keyboard_typer.h"
#include "engine/typing_gate.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/child_process.h"
#include "support/display.h"
#include "support/entry_window.h"
#include "support/temp_dir.h"

// Last: Xlib's macros clash with GoogleTest's names.
#include "keymap_observer.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

// Accented Latin, ASCII symbols on both shift levels, other scripts, CJK,
// emoji above U+FFFF and a line break.
const std::string kFixture =
    "H\xc3\xa9llo, w\xc3\xb6rld! \xc3\x87"
    "a va? \xc3\xb1 \xc3\x9f \xc3\xb8 \xc3\xa5 1+2=3 \xe2\x82\xac"
    "5 "
    "@#%&*()[]{}<>/\\|~^`'\"_-;:\n"
    "Z\xc3\xbcrich \xce\xa9 \xcf\x80 \xe2\x89\x88 \xe2\x88\x9e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
    "\xe4\xb8\xad\xe6\x96\x87 \xed\x95\x9c \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8e\x89 \xc4\x9f\xc5\x82";

size_t distinct_characters(const std::string& s) {
  std::set<std::string> seen;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    seen.insert(s.substr(i, n));
    i += n;
  }
  return seen.size();
}

using Observer = test::KeymapObserver;

class XTestTyping : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);  // the record of borrowed keycodes
    ASSERT_TRUE(observer_.ok());
    empty_before_ = observer_.empty_keycodes();
    auto sender = platform::create_xtest_key_sender();
    ASSERT_TRUE(sender.ok()) << sender.error();
    sender_ = sender->get();
    typer_ = std::make_unique<KeyboardTyper>(std::move(*sender));
  }

  void type(std::string_view text) {
    auto r = typer_->type_text(text, {});
    ASSERT_TRUE(r.ok()) << r.error().describe();
  }

  test::TempDir runtime_;
  test::PrivateDisplay display_;
  test::PrivateSessionBus bus_;
  test::EntryWindow window_;
  Observer observer_;
  std::set<int> empty_before_;
  KeySender* sender_ = nullptr;
  std::unique_ptr<KeyboardTyper> typer_;
};

TEST_F(XTestTyping, TheFixtureArrivesExactlyTwiceInARowAndBorrowedKeysAreGivenBack) {
  ASSERT_GT(distinct_characters(kFixture), 40u);
  type(kFixture);
  EXPECT_EQ(window_.wait_for_text(kFixture), kFixture);
  type(kFixture);
  EXPECT_EQ(window_.wait_for_text(kFixture + kFixture), kFixture + kFixture);

  // Given back while the sender lives on, once they have been idle a while.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (observer_.empty_keycodes() != empty_before_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(observer_.empty_keycodes(), empty_before_);
}

TEST_F(XTestTyping, HeldAndLockedModifiersNeverChangeWhatIsTyped) {
  // Held Ctrl would turn "ab" into Ctrl+A, Ctrl+B: typing waits for its release.
  observer_.key(XK_Control_L, true);
  std::thread typing([&] { type("ab"); });
  std::this_thread::sleep_for(150ms);
  observer_.key(XK_Control_L, false);
  typing.join();
  EXPECT_EQ(window_.wait_for_text("ab"), "ab");

  // Caps Lock flips the case of keys on the keymap; borrowed keys ignore it.
  observer_.caps_lock(true);
  type("aB1!\xc3\xa9\xc3\x89");
  observer_.caps_lock(false);
  EXPECT_EQ(window_.wait_for_text("abaB1!\xc3\xa9\xc3\x89"), "abaB1!\xc3\xa9\xc3\x89");

  // Closing the sender right after borrowing gives every keycode back.
  typer_.reset();
  EXPECT_EQ(observer_.empty_keycodes(), empty_before_);
}

TEST_F(XTestTyping, AHeldPushToTalkModifierHoldsTheRestBackUntilItsReleaseHoweverLong) {
  // A patience far shorter than the hold: the hold is the gate's, not a stuck key.
  typer_.reset();
  auto sender = platform::create_xtest_key_sender();
  ASSERT_TRUE(sender.ok()) << sender.error();
  KeyboardTyper typer(std::move(*sender), {}, 200ms);
  TypingGate gate;
  std::optional<Result<void, TypeError>> typed;
  // The key goes down a moment before the engine closes the gate.
  observer_.key(XK_Control_R, true);
  std::thread typing(
      [&] { typed = typer.type_text("held", {.recording_over = [&] { gate.wait_open(); }, .hotkey_release = {}}); });
  std::this_thread::sleep_for(20ms);
  gate.set_open(false);
  std::this_thread::sleep_for(1s);
  observer_.key(XK_Control_R, false);
  gate.set_open(true);
  typing.join();
  ASSERT_TRUE(typed && typed->ok()) << typed->error().describe();
  EXPECT_EQ(window_.wait_for_text("held"), "held");

  // Still down after the maximum length opened the gate: the key's own hold,
  // awaited however long, and the text goes in after its release.
  HotkeyHold hold;
  observer_.key(XK_Control_R, true);
  hold.set(true);
  typed.reset();
  std::thread late([&] { typed = typer.type_text("late", {{}, [&] { return hold.wait_released(); }}); });
  std::this_thread::sleep_for(1s);
  observer_.key(XK_Control_R, false);
  hold.set(false);
  late.join();
  ASSERT_TRUE(typed && typed->ok()) << typed->error().describe();
  EXPECT_EQ(window_.wait_for_text("heldlate"), "heldlate");

  // Held while typing may go on, a modifier is stuck: the text fails unshortcut.
  observer_.key(XK_Control_L, true);
  auto stuck = typer.type_text("x", {});
  observer_.key(XK_Control_L, false);
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().describe(), "typing failed: a modifier key stayed held down");
  EXPECT_TRUE(typer.type_text("!", {}).ok());
  EXPECT_EQ(window_.wait_for_text("heldlate!"), "heldlate!");
}

TEST_F(XTestTyping, ALayoutChangedWhileTheSenderLivesIsTypedWithTheNewKeys) {
  // German swaps Y and Z and puts umlauts on keys: what the sender found
  // under the old layout must not be pressed under the new one.
  type("yz");
  EXPECT_EQ(window_.wait_for_text("yz"), "yz");
  test::ChildProcess layout({"setxkbmap", "-display", display_.name(), "de"});
  ASSERT_EQ(layout.wait(20s), 0);
  type("yz\xc3\xa4");
  EXPECT_EQ(window_.wait_for_text("yzyz\xc3\xa4"), "yzyz\xc3\xa4");
}

// About 1,360 bytes of words of y and z (swapped between the US and German
// layouts) and of keys that move between them; with `borrowed`, also
// characters that one layout or both lack, typed on borrowed keycodes.
std::string layout_text(bool borrowed) {
  std::string words = "z zy Zoey lazy Yuzu zany Yazoo zygote Zyzzyva dizzy yz ZY y/z 'zy' y-z= z;y: ";
  if (borrowed)
    words +=
        "[yz] Y\\Z G\xc3\xbcnzy Gr\xc3\xb6\xc3\x9f"
        "ez \xe2\x82\xacyz ";
  std::string text;
  while (text.size() < 1360) text += words;
  return text;
}

// The first character where `typed` differs from `expected`, with what
// surrounds it, for the failure message.
std::string first_difference(const std::string& expected, const std::string& typed) {
  size_t at = 0;
  while (at < expected.size() && at < typed.size() && expected[at] == typed[at]) ++at;
  size_t from = at < 20 ? 0 : at - 20;
  return "byte " + std::to_string(at) + ": expected \"" + expected.substr(from, 40) + "\", typed \"" +
         typed.substr(from, 40) + "\"";
}

TEST_F(XTestTyping, EveryCharacterIsTheTextsWhileAnotherClientSwitchesTheLayoutMidText) {
  auto layout = [&](const char* names) {
    test::ChildProcess change({"setxkbmap", "-display", display_.name(), "-layout", names});
    return change.wait(20s) == 0;
  };
  // A new keymap leaves out borrowed characters: a client reads the keymap
  // only when it takes in the key, and a keymap that another client loads in
  // between has dropped the binding. Nothing can close that gap for a
  // keycode a new keymap replaces; a group switch keeps every binding.
  struct Row {
    const char* name;
    const char* layout_before;
    unsigned group_before;
    std::function<bool()> change;
    bool borrowed;
  };
  const Row rows[] = {
      {"a new keymap: US to German", "us", 0, [&] { return layout("de"); }, false},
      {"a new keymap: German to US", "de", 0, [&] { return layout("us"); }, false},
      {"a group switch: US to German", "us,de", 0, [&] { return observer_.lock_group(1), true; }, true},
      {"a group switch: German to US", "us,de", 1, [&] { return observer_.lock_group(0), true; }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = layout_text(row.borrowed);
    ASSERT_TRUE(layout(row.layout_before));
    observer_.lock_group(row.group_before);
    window_.clear();
    std::thread typing([&] { type(text); });
    // The switch comes from the other client once about 100 bytes are in.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((seen = window_.text()).size() < 100 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    bool changed = row.change();
    std::string after_change = window_.text();
    typing.join();
    ASSERT_TRUE(changed);
    // The switch came while the text was being typed.
    EXPECT_LT(after_change.size(), text.size() / 2);
    std::string typed = window_.wait_for_text(text);
    EXPECT_TRUE(typed == text) << first_difference(text, typed);
  }
}

TEST_F(XTestTyping, TheMaskingKeyTypesNothingAndUnknownEventsFailWithAReason) {
  const KeyStroke masking[] = {{0xE8, 0, 0, 0}, {0xE8, 0, 0, 1}};
  EXPECT_EQ(sender_->send(masking), 2u);
  type("x");
  EXPECT_EQ(window_.wait_for_text("x"), "x");

  struct Row {
    std::vector<KeyStroke> group;
    size_t inserted;
    std::string reason;
  };
  const Row rows[] = {
      {{{0x07, 0, 0, 0}, {0x07, 0, 0, 1}}, 0, "no key for virtual-key code 0x07"},
      {{{0, 'y', 1, 0}, {0, 'y', 1, 1}, {0, 0xDC00, 1, 0}}, 2, "a lone UTF-16 surrogate 0xDC00"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(sender_->send(r.group), r.inserted) << r.reason;
    EXPECT_EQ(sender_->last_error_text(), r.reason);
  }
  // What got in before the refused event stays typed, and no key stays down.
  type("z");
  EXPECT_EQ(window_.wait_for_text("xyz"), "xyz");
}

// A focused top level of the test's own that answers the window manager's
// ping as toolkits do, and records the key presses it gets with their state.
class PingingWindow {
 public:
  PingingWindow() : display_(XOpenDisplay(nullptr)) {
    root_ = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root_, 0, 0, 200, 50, 0, 0, 0);
    Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    XSetWMProtocols(display_, window_, &ping, 1);
    // What a window manager puts on a managed top level: typists look for it.
    Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    long normal[2] = {1, 0};  // NormalState
    XChangeProperty(display_, window_, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(normal), 2);
    XSelectInput(display_, window_, KeyPressMask | ExposureMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~PingingWindow() { XCloseDisplay(display_); }

  struct Press {
    KeyCode keycode;
    unsigned state;
  };
  // Handles events until `done`; `on_ping` runs before each answer.
  template <class Done, class OnPing>
  void serve(Done done, OnPing on_ping) {
    while (!done()) {
      while (XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == KeyPress) presses.push_back({static_cast<KeyCode>(ev.xkey.keycode), ev.xkey.state});
        if (ev.type == ClientMessage) {
          on_ping();
          ev.xclient.window = root_;
          XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
          XFlush(display_);
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 5);
    }
  }
  KeySym keysym_of(KeyCode keycode) { return XkbKeycodeToKeysym(display_, keycode, 0, 0); }
  std::vector<Press> presses;

 private:
  Display* display_;
  Window root_;
  Window window_;
};

TEST(XTestBinding, ACtrlPressedWhileABindingIsMadeHoldsTheCharacterBackUntilItsRelease) {
  test::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  test::PrivateDisplay display;
  test::KeymapObserver user;
  ASSERT_TRUE(user.ok());
  PingingWindow window;
  auto opened = platform::create_xtest_key_sender();
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto sender = std::move(*opened);

  // The user presses Ctrl once the binding for "é" is made, before its key:
  // the window presses it on the ping that follows the keymap change, then
  // answers.
  const KeyStroke e_acute[] = {{0, 0xE9, 1, 0}, {0, 0xE9, 1, 1}};
  auto send_serving = [&](std::function<void()> on_ping) {
    std::atomic<bool> done{false};
    size_t sent = 0;
    bool held_back = false;
    std::thread typing([&] {
      sent = sender->send(e_acute);
      held_back = sender->held_back_for_modifiers();
      done = true;
    });
    window.serve([&] { return done.load(); }, on_ping);
    typing.join();
    return std::pair{sent, held_back};
  };
  bool ctrl_down = false;
  auto first = send_serving([&] {
    if (!ctrl_down) user.key(XK_Control_L, true);
    ctrl_down = true;
  });
  EXPECT_TRUE(ctrl_down) << "the sender never waited for the window";
  EXPECT_EQ(first, std::pair(size_t{0}, true)) << "with Ctrl down \"\xc3\xa9\" would be a shortcut";
  user.key(XK_Control_L, false);
  auto second = send_serving([] {});
  EXPECT_EQ(second, std::pair(size_t{2}, false));

  // Its one press came without Ctrl.
  std::vector<PingingWindow::Press> characters;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  window.serve(
      [&] {
        characters.clear();
        for (const auto& p : window.presses) {
          if (window.keysym_of(p.keycode) != XK_Control_L) characters.push_back(p);
        }
        return !characters.empty() || std::chrono::steady_clock::now() > deadline;
      },
      [] {});
  ASSERT_EQ(characters.size(), 1u);
  EXPECT_EQ(characters[0].state & ControlMask, 0u);
  EXPECT_EQ(window.keysym_of(characters[0].keycode), XK_eacute);
}

TEST(XTestOpen, NoDisplayOrNoXTestIsAClearTypingFailure) {
  auto failure = [] {
    auto typer = make_typer(platform::create_xtest_key_sender);
    return typer.ok() ? std::string("opened") : typer.error().describe();
  };
  unsetenv("DISPLAY");
  EXPECT_EQ(failure(), "typing failed: no X display to type into (DISPLAY is not set)");
  setenv("DISPLAY", ":65000", 1);
  EXPECT_EQ(failure(), "typing failed: cannot open the X display \":65000\"");

  test::ChildProcess xvfb({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-extension", "XTEST"}, {}, 3);
  auto number = xvfb.read_line(20s);
  ASSERT_TRUE(number && !number->empty());
  setenv("DISPLAY", (":" + *number).c_str(), 1);
  EXPECT_EQ(failure(), "typing failed: the X server has no XTest extension");
}

}  // namespace
}  // namespace tavik
