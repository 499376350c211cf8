#include "engine/keyboard_typer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik {
namespace {

using Group = std::vector<KeyStroke>;

Group uni(uint16_t unit) { return {{0, unit, 1, 0}, {0, unit, 1, 1}}; }
Group pair(uint16_t high, uint16_t low) { return {{0, high, 1, 0}, {0, high, 1, 1}, {0, low, 1, 0}, {0, low, 1, 1}}; }
const Group kShiftEnter = {{0x10, 0x2A, 0, 0}, {0x0D, 0x1C, 0, 0}, {0x0D, 0x1C, 0, 1}, {0x10, 0x2A, 0, 1}};

std::vector<Group> all_groups(std::string_view text) {
  std::vector<Group> out;
  while (auto g = next_keystrokes(text)) out.push_back(*g);
  EXPECT_TRUE(text.empty());
  return out;
}

TEST(NextKeystrokes, Table) {
  struct Row {
    std::string text;
    std::vector<Group> groups;
  };
  const Row rows[] = {
      {"", {}},
      {"a b", {uni('a'), uni(' '), uni('b')}},
      {"\n", {kShiftEnter}},
      {"\t", {uni(0x09)}},
      {"~\x7f!", {uni('~'), uni('!')}},
      // C0 controls but tab and line feed, a lone carriage return, DEL, C1 controls.
      {"\x01\x08\x0b\x0c\r\x1f\x7f\xc2\x80\xc2\x9f", {}},
      {"\x01z", {uni('z')}},
      {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xef\xbf\xbf", {uni(0xA0), uni(0xE9), uni(0x20AC), uni(0xFFFF)}},
      {"\xf0\x9f\x98\x80", {pair(0xD83D, 0xDE00)}},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", {pair(0xD800, 0xDC00), pair(0xDBFF, 0xDFFF)}},
      // Malformed UTF-8 reads as U+FFFD a byte at a time.
      {"\xff", {uni(0xFFFD)}},
      {"\xe2\x82", {uni(0xFFFD), uni(0xFFFD)}},
      {"\xed\xa0\x80", {uni(0xFFFD), uni(0xFFFD), uni(0xFFFD)}},
      {"\xc0\xaf"
       "a",
       {uni(0xFFFD), uni(0xFFFD), uni('a')}},
  };
  for (const auto& r : rows) EXPECT_EQ(all_groups(r.text), r.groups) << testing::PrintToString(r.text);
}

// What the fake sender does on which call (numbered from 1).
struct Script {
  int fail_on_call = 0;  // refuses the last event of that call
  int held_from = 0;     // holds back calls held_from .. held_from + held_calls - 1
  int held_calls = 0;
  bool refuse_at_confirm = false;  // learns of a refusal only when asked at the end
  // The push-to-talk key goes down before this call (with the gate open, as
  // after the maximum length) and holds every call back until it is released.
  int hotkey_down_from = 0;
};

// Records every call in order and follows its script.
class FakeSender : public KeySender {
 public:
  FakeSender(std::vector<std::string>& log, std::vector<Group>& sent, Script script, bool& hotkey_down)
      : log_(log), sent_(sent), script_(script), hotkey_down_(hotkey_down) {}
  size_t send(std::span<const KeyStroke> group) override {
    ++calls_;
    if (calls_ == script_.hotkey_down_from) hotkey_down_ = true;
    held_ = (script_.held_calls > 0 && calls_ >= script_.held_from && calls_ < script_.held_from + script_.held_calls) ||
            hotkey_down_;
    log_.push_back(held_ ? "held" : "send");
    if (held_) return 0;
    sent_.emplace_back(group.begin(), group.end());
    if (calls_ == script_.fail_on_call) return group.size() - 1;
    return group.size();
  }
  std::string last_error_text() override { return held_ ? "a modifier key is held down" : "the keys were refused"; }
  bool held_back_for_modifiers() override { return held_; }
  bool confirm() override {
    log_.push_back("confirm");
    held_ = false;
    return !script_.refuse_at_confirm;
  }

 private:
  std::vector<std::string>& log_;
  std::vector<Group>& sent_;
  Script script_;
  bool& hotkey_down_;
  int calls_ = 0;
  bool held_ = false;
};

struct Run {
  std::vector<std::string> log;
  std::vector<Group> sent;
  Result<void, TypeError> result;
  bool hotkey_down = false;
};

Run type(std::string_view text, Script script = {},
         std::chrono::milliseconds patience = KeyboardTyper::kModifierPatience) {
  Run run{{}, {}, {}};
  KeyboardTyper typer(
      std::make_unique<FakeSender>(run.log, run.sent, script, run.hotkey_down),
      [&](std::chrono::milliseconds d) { run.log.push_back("sleep " + std::to_string(d.count())); }, patience);
  run.result = typer.type_text(text, {[&] { run.log.push_back("wait"); },
                                      [&] {
                                        if (!run.hotkey_down) return false;
                                        run.log.push_back("until the hotkey is up");
                                        run.hotkey_down = false;
                                        return true;
                                      }});
  return run;
}

std::vector<std::string> steps_for(size_t groups) {
  std::vector<std::string> out;
  for (size_t i = 0; i < groups; ++i) out.insert(out.end(), {"wait", "send", "sleep 3"});
  return out;
}

// The steps of a whole text: its groups, then one confirmation.
std::vector<std::string> text_steps(size_t groups) {
  auto out = steps_for(groups);
  if (groups) out.push_back("confirm");
  return out;
}

TEST(TypeText, OneSendPerCharacterBetweenAWaitAndThePause) {
  struct Row {
    std::string text;
    std::vector<Group> sent;
  };
  const Row rows[] = {
      {"a b", {uni('a'), uni(' '), uni('b')}},
      {"x\r\ny", {uni('x'), kShiftEnter, uni('y')}},
      {"\r", {kShiftEnter}},
      {"\n", {kShiftEnter}},
      {"\n\r", {kShiftEnter, kShiftEnter}},
      {"\r\r\n", {kShiftEnter, kShiftEnter}},
      {"\r\n\r\n", {kShiftEnter, kShiftEnter}},
      {"\t", {uni(0x09)}},
      {"\xf0\x9f\x98\x80!", {pair(0xD83D, 0xDE00), uni('!')}},
      {"\x01\x7f\xc2\x85", {}},
      {"", {}},
  };
  for (const auto& r : rows) {
    auto run = type(r.text);
    SCOPED_TRACE(testing::PrintToString(r.text));
    EXPECT_TRUE(run.result.ok());
    EXPECT_EQ(run.sent, r.sent);
    EXPECT_EQ(run.log, text_steps(r.sent.size()));
  }
}

TEST(TypeText, ARefusedGroupStopsTheTextAndKeepsWhatWasTyped) {
  auto run = type("abcd", {.fail_on_call = 3});
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().describe(), "typing failed: the keys were refused");
  EXPECT_EQ(run.sent, (std::vector<Group>{uni('a'), uni('b'), uni('c')}));
  auto expected = steps_for(2);
  expected.insert(expected.end(), {"wait", "send"});
  EXPECT_EQ(run.log, expected);

  // A refusal the sender learns of at the end fails the text all the same.
  auto late = type("ab", {.refuse_at_confirm = true});
  ASSERT_FALSE(late.result.ok());
  EXPECT_EQ(late.result.error().describe(), "typing failed: the keys were refused");
  EXPECT_EQ(late.log, text_steps(2));
}

TEST(TypeText, AGroupHeldBackForAModifierIsSentAgainBehindTheWaitUntilThePatienceEnds) {
  using namespace std::chrono_literals;
  const std::vector<std::string> retry = {"wait", "held", "sleep 5"};
  auto steps = [&](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Row {
    const char* what;
    Script script;
    std::chrono::milliseconds patience;
    std::vector<std::string> log;
    std::vector<Group> sent;
    std::string error;
  };
  const Row rows[] = {
      // A push-to-talk modifier: held back until the gate closes; the wait
      // then lasts the whole hold, and the rest goes in after it.
      {"push-to-talk hold",
       {.held_from = 2, .held_calls = 2},
       10ms,
       steps({steps_for(1), retry, retry, {"wait", "send", "sleep 3"}, steps_for(1), {"confirm"}}),
       {uni('a'), uni('b'), uni('c')},
       ""},
      // The push-to-talk modifier still down after the maximum length opened
      // the gate: its release is awaited, however long, and never counts.
      {"push-to-talk hold with the gate open",
       {.hotkey_down_from = 2},
       0ms,
       steps({steps_for(1), {"wait", "held", "until the hotkey is up"}, steps_for(2), {"confirm"}}),
       {uni('a'), uni('b'), uni('c')},
       ""},
      // Another modifier held with the gate open: after the patience in
      // polls, the text fails with what went in kept.
      {"stuck modifier",
       {.held_from = 2, .held_calls = 1000},
       10ms,
       steps({steps_for(1), retry, retry, {"wait", "held"}}),
       {uni('a')},
       "typing failed: a modifier key stayed held down"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto run = type("abc", r.script, r.patience);
    EXPECT_EQ(run.log, r.log);
    EXPECT_EQ(run.sent, r.sent);
    EXPECT_EQ(run.result.ok() ? std::string() : run.result.error().describe(), r.error);
  }
}

TEST(MakeTyper, TheSendersFailureIsATypingFailure) {
  auto typer = make_typer([]() -> Result<std::unique_ptr<KeySender>, std::string> {
    return Err(std::string("cannot open the X display \":7\""));
  });
  ASSERT_FALSE(typer.ok());
  EXPECT_EQ(typer.error().describe(), "typing failed: cannot open the X display \":7\"");

  std::vector<std::string> log;
  std::vector<Group> sent;
  bool hotkey_down = false;
  auto working = make_typer([&]() -> Result<std::unique_ptr<KeySender>, std::string> {
    return std::unique_ptr<KeySender>(std::make_unique<FakeSender>(log, sent, Script{}, hotkey_down));
  });
  ASSERT_TRUE(working.ok());
  EXPECT_TRUE((*working)->type_text("\xc3\xa9", {}).ok());
  EXPECT_EQ(sent, std::vector<Group>{uni(0xE9)});
}

}  // namespace
}  // namespace tavik
