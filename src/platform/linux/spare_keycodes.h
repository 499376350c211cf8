#pragma once
// The keycodes with no symbols that the X typist borrows for characters the
// keymap lacks, and which characters each carries. Clients translate keys
// with their own copy of the keymap and re-read it late, so bindings change
// in batches: one batch binds as many of the characters a text needs next
// as the keycodes hold (a character with a case takes a keycode, lower and
// upper; two without one share a keycode on its two shift levels), keeping
// the bindings that are still wanted. A keycode typed on is marked unread
// until the focused client shows it has read every key sent (the typist
// then calls all_read); rebinding an unread keycode waits for that first.
// A binding idle for the settle delay is given back.
//
// Not thread-safe: the typist's lock guards it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavik::platform {

class SpareKeycodes {
 public:
  using Clock = std::chrono::steady_clock;
  // A bound keycode costs nothing while it waits; giving one back is a
  // keymap change that every client re-reads.
  static constexpr Clock::duration kSettle = std::chrono::milliseconds(1000);

  // The keysyms of one character on a borrowed keycode: `upper` is its upper
  // case (0 for a character without case).
  struct Wanted {
    uint32_t sym;
    uint32_t upper = 0;
    bool operator==(const Wanted&) const = default;
  };
  // A keycode and the two keysyms of its two levels (0: none).
  struct Binding {
    uint8_t keycode;
    std::array<uint32_t, 2> syms;
    bool operator==(const Binding&) const = default;
  };

  explicit SpareKeycodes(std::vector<uint8_t> keycodes);

  bool empty() const { return slots_.empty(); }
  size_t size() const { return slots_.size(); }
  bool contains(uint8_t keycode) const;
  // The keycode carrying `sym` on either level.
  std::optional<uint8_t> find(uint32_t sym) const;

  // The bindings to make for `wanted` (the characters in the order the text
  // needs them, each once): those bound already stay, the rest go, as many
  // as fit, onto keycodes whose characters are not wanted, the longest idle
  // first. The first wanted character always gets a keycode (if there is
  // any). Nothing when every wanted character that fits is bound already.
  std::vector<Binding> plan(std::span<const Wanted> wanted) const;
  // The keycode now carries these keysyms (at `now`).
  void bound(const Binding& binding, Clock::time_point now);
  // A key was typed on the keycode at `now`.
  void pressed(uint8_t keycode, Clock::time_point now);
  // Whether a key typed on one of these keycodes may not have been read yet,
  // and the last time one was typed.
  bool unread(std::span<const Binding> changes) const;
  std::optional<Clock::time_point> last_press(std::span<const Binding> changes) const;
  // The focused client has read every key typed so far.
  void all_read();

  // The binding is gone (a new keymap dropped it, or it was given back).
  void forget(uint8_t keycode);
  // The keycode is no longer spare (a new keymap gave it symbols).
  void remove(uint8_t keycode);
  // Every keycode with what it carries ({0, 0}: nothing).
  std::vector<Binding> bindings() const;
  // Bindings idle for the settle delay.
  std::vector<Binding> settling(Clock::time_point now) const;
  // The same, now forgotten: the caller unbinds them.
  std::vector<uint8_t> take_settled(Clock::time_point now);
  // When the next binding settles; nothing while none is bound.
  std::optional<Clock::time_point> next_settle() const;

 private:
  struct Slot {
    uint8_t keycode;
    std::array<uint32_t, 2> syms{0, 0};
    Clock::time_point last_use{};  // bound or typed on
    bool unread = false;
  };
  bool bound_any(const Slot& s) const { return s.syms[0] || s.syms[1]; }
  std::vector<Slot> slots_;
};

}  // namespace tavik::platform
