#include "platform/linux/borrowed_keycodes.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/identity.h"
#include "platform/keystroke.h"
#include "platform/linux/xtest_key_sender.h"
#include "support/display.h"
#include "support/temp_dir.h"

// Last: Xlib's macros clash with GoogleTest's names.
#include "keymap_observer.h"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

TEST(KeycodeRecord, RoundTripsAndRefusesAnythingElse) {
  KeycodeRecord record{4242, {{":7", 200, {0xE9, 0xC9}, {}}, {":7", 201, {0x20AC}, {0x61, 0x41}}}};
  EXPECT_EQ(parse_keycode_record(keycode_record_json(record)), record);

  const char* bad[] = {
      "",
      "[]",
      R"({"keycodes": []})",
      R"({"pid": 0, "keycodes": []})",
      R"({"pid": "12", "keycodes": []})",
      R"({"pid": 12, "keycodes": [{"display": ":7", "keycode": 300, "bound": [233], "before": []}]})",
      R"({"pid": 12, "keycodes": [{"display": ":7", "keycode": 200, "bound": [], "before": []}]})",
      R"({"pid": 12, "keycodes": [{"display": ":7", "keycode": 200, "bound": [-1], "before": []}]})",
      R"({"pid": 12, "keycodes": [{"keycode": 200, "bound": [233], "before": []}]})",
      R"({"pid": 12, "keycodes": [{"display": ":7", "keycode": 200, "bound": [233]}]})",
  };
  for (const char* text : bad) EXPECT_EQ(parse_keycode_record(text), std::nullopt) << text;

  const std::string id(kAppIdentifier);
  EXPECT_EQ(keycode_record_path("/run/u", 31).filename().string(), id + ".keycodes-31.json");
  const std::pair<std::string, std::optional<int64_t>> names[] = {
      {id + ".keycodes-31.json", 31},
      {id + ".keycodes-31.json.tmp", std::nullopt},
      {id + ".keycodes-.json", std::nullopt},
      {id + ".keycodes-0.json", std::nullopt},
      {id + ".keycodes-3a.json", std::nullopt},
      {"other.keycodes-31.json", std::nullopt},
      {id + ".sock", std::nullopt},
  };
  for (const auto& [name, pid] : names) EXPECT_EQ(keycode_record_owner(name), pid) << name;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t ended_pid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class TakingBack : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(observer_.ok());
    empty_before_ = observer_.empty_keycodes();
    ASSERT_GE(empty_before_.size(), 5u);
  }
  int spare(size_t i) const { return *std::next(empty_before_.begin(), static_cast<long>(i)); }

  test::TempDir runtime_;
  test::PrivateDisplay display_;
  test::KeymapObserver observer_;
  std::set<int> empty_before_;
};

TEST_F(TakingBack, OnlyWhatAnEndedOwnerLeftBoundAndThatStillHoldsItsBinding) {
  const std::string d = display_.name();
  const int left = spare(0), rebound = spare(1), live = spare(2);
  observer_.bind(left, {XK_eacute, XK_Eacute});
  observer_.bind(rebound, {XK_ssharp});  // someone else's binding since
  observer_.bind(live, {XK_aring, XK_Aring});
  pid_t gone = ended_pid();
  fs::path gone_record = keycode_record_path(runtime_.path(), gone);
  write(gone_record, keycode_record_json({gone,
                                          {{d, static_cast<uint8_t>(left), {XK_eacute, XK_Eacute}, {}},
                                           {d, static_cast<uint8_t>(rebound), {XK_oslash, XK_Oslash}, {}}}}));
  fs::path live_record = keycode_record_path(runtime_.path(), getppid());
  write(live_record, keycode_record_json({getppid(), {{d, static_cast<uint8_t>(live), {XK_aring, XK_Aring}, {}}}}));
  fs::path broken_record = keycode_record_path(runtime_.path(), ended_pid());
  write(broken_record, "{\"pid\": ");

  EXPECT_EQ(take_back_abandoned_keycodes_in(runtime_.path()), 1u);
  EXPECT_EQ(observer_.syms(left), std::vector<KeySym>{});
  EXPECT_EQ(observer_.syms(rebound), std::vector<KeySym>{XK_ssharp});
  EXPECT_EQ(observer_.syms(live), (std::vector<KeySym>{XK_aring, XK_Aring}));
  EXPECT_FALSE(fs::exists(gone_record));
  EXPECT_FALSE(fs::exists(broken_record));
  EXPECT_TRUE(fs::exists(live_record)) << "a running owner keeps its keycodes";
}

TEST_F(TakingBack, AKilledTypistsKeycodesAreFreeAgainWhenTheNextSenderOpens) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t typist = fork();
  if (typist == 0) {
    // Types two characters the keymap lacks and is killed at once, long
    // before it would give their keycodes back.
    auto sender = create_xtest_key_sender();
    if (!sender) _exit(2);
    const KeyStroke keys[] = {{0, 0xE9, 1, 0}, {0, 0xE9, 1, 1}, {0, 0x20AC, 1, 0}, {0, 0x20AC, 1, 1}};
    if ((*sender)->send(keys) != 4) _exit(3);
    if (::write(ready[1], "k", 1) != 1) _exit(4);
    for (;;) {  // kept in use, so that only the kill could give them back
      (*sender)->send(keys);
      usleep(20000);
    }
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the typist failed";
  close(ready[0]);
  kill(typist, SIGKILL);
  int status = 0;
  waitpid(typist, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(empty_before_.size() - observer_.empty_keycodes().size(), 2u) << "the kill left both bound";
  ASSERT_TRUE(fs::exists(keycode_record_path(runtime_.path(), typist)));

  auto next = create_xtest_key_sender();
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(observer_.empty_keycodes(), empty_before_);
  EXPECT_FALSE(fs::exists(keycode_record_path(runtime_.path(), typist)));
}

}  // namespace
}  // namespace tavik::platform
