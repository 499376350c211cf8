#pragma once
// The keycodes with no symbols that the X typist borrows for characters the
// keymap lacks. Clients re-read the keymap lazily, so a keycode is never
// rebound soon after it was used, the least recently used one goes first,
// and a binding is given back only after it has been idle for a while.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::platform {

class SpareKeycodes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMinRebind = std::chrono::milliseconds(40);
  // A client that lags behind the typing (a busy machine: 200 ms lost the
  // first borrowed character now and then) still finds the binding when it
  // reads the key; a bound keycode costs nothing meanwhile.
  static constexpr Clock::duration kSettle = std::chrono::milliseconds(1000);

  explicit SpareKeycodes(std::vector<uint8_t> keycodes);

  struct Lease {
    uint8_t keycode;
    bool needs_binding;          // the caller binds the keysym to it first
    Clock::time_point ready_at;  // not before this (rebinding too soon races)
  };
  // The keycode to type `keysym` on, used at `now` or at ready_at if later.
  // Nothing when there are no spare keycodes.
  std::optional<Lease> lease(uint32_t keysym, Clock::time_point now);

  bool empty() const { return slots_.empty(); }
  bool contains(uint8_t keycode) const;
  // The lease's binding was not made after all, or a new keymap dropped it;
  // the keycode's last use still counts for its next binding.
  void forget(uint8_t keycode);
  // The keycode is no longer spare (a new keymap gave it symbols).
  void remove(uint8_t keycode);
  // The keycodes and the keysym each is bound to (0: none).
  std::vector<std::pair<uint8_t, uint32_t>> bindings() const;
  // Bindings idle for the settle delay, now forgotten: the caller unbinds them.
  std::vector<uint8_t> take_settled(Clock::time_point now);
  // When the next binding settles; nothing while none is bound.
  std::optional<Clock::time_point> next_settle() const;

 private:
  struct Slot {
    uint8_t keycode;
    uint32_t keysym = 0;  // 0: not bound
    std::optional<Clock::time_point> last_use;
  };
  std::vector<Slot> slots_;
};

}  // namespace tavik::platform
