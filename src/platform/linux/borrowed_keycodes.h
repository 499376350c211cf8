#pragma once
// The keycodes this process has bound in X servers for typing. While any is
// bound they are also listed in a record in the private runtime folder
// ("com.tavik.desktop.keycodes-<pid>.json"), so that a kill, which gives
// nothing back, leaves enough for the next start to take them back. A
// keycode is given back only while it still holds what was bound: a binding
// someone else made since is never touched.
//
// Thread-safe; every sender of the process shares the one list.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct BorrowedKeycode {
  std::string display;  // the X display name the sender opened
  uint8_t keycode = 0;
  std::vector<uint32_t> bound;   // the keysyms bound to it
  std::vector<uint32_t> before;  // what it held before (nothing, for a spare keycode)
  bool operator==(const BorrowedKeycode&) const = default;
};

struct KeycodeRecord {
  int64_t pid = 0;
  std::vector<BorrowedKeycode> keycodes;
  bool operator==(const KeycodeRecord&) const = default;
};

std::string keycode_record_json(const KeycodeRecord& record);
// Nothing when the text is not such a record.
std::optional<KeycodeRecord> parse_keycode_record(std::string_view text);

// The record file of process `pid` in `dir`, and the pid a file name gives.
std::filesystem::path keycode_record_path(const std::filesystem::path& dir, int64_t pid);
std::optional<int64_t> keycode_record_owner(std::string_view file_name);

// Gives back, on connections of its own, each listed keycode that still holds
// what was bound; the number given back. A display that cannot be reached
// gives back nothing.
size_t give_back_keycodes(std::span<const BorrowedKeycode> keycodes);

// Runs `bind`, which must have reached the X server when it returns, and
// lists the binding, as one step that the exit cannot split. Once the process
// has given its keycodes back for good, runs nothing and returns false.
bool record_binding(BorrowedKeycode binding, const std::function<void()>& bind);
// The same for several keycodes bound by one `bind`.
bool record_bindings(std::vector<BorrowedKeycode> bindings, const std::function<void()>& bind);
// Runs `unbind` and forgets the keycode.
void record_unbinding(std::string_view display, uint8_t keycode, const std::function<void()>& unbind);
// A borrowed keycode was just typed on: the exit lets it settle first.
void note_borrowed_key_use();

// Before a sender reads the keymap: gives back what the records of processes
// that no longer run list, and removes those records (and unreadable ones of
// such processes); the number given back. The second form looks in the
// private runtime folder.
size_t take_back_abandoned_keycodes_in(const std::filesystem::path& dir);
void take_back_abandoned_keycodes();

// At exit (an exit task, added with the first binding): gives back this
// process's keycodes once they have settled, removes its record and refuses
// later bindings. Waits at most `lock_wait` for a sender that is in the
// middle of a binding; past that, the next start takes them back.
void give_back_borrowed_keycodes(std::chrono::milliseconds lock_wait = std::chrono::milliseconds(1000));

}  // namespace tavik::platform
