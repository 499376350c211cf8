#include "platform/linux/spare_keycodes.h"

#include <algorithm>

namespace tavik::platform {

SpareKeycodes::SpareKeycodes(std::vector<uint8_t> keycodes) {
  for (uint8_t k : keycodes) slots_.push_back({k, 0, std::nullopt});
}

std::optional<SpareKeycodes::Lease> SpareKeycodes::lease(uint32_t keysym, Clock::time_point now) {
  if (slots_.empty()) return std::nullopt;
  for (auto& s : slots_) {
    if (s.keysym == keysym) {
      s.last_use = std::max(now, *s.last_use);
      return Lease{s.keycode, false, *s.last_use};
    }
  }
  // Never used first, then the longest unused.
  auto lru = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    if (!a.last_use || !b.last_use) return !a.last_use && b.last_use;
    return *a.last_use < *b.last_use;
  });
  Clock::time_point ready = lru->last_use ? std::max(now, *lru->last_use + kMinRebind) : now;
  lru->keysym = keysym;
  lru->last_use = ready;
  return Lease{lru->keycode, true, ready};
}

bool SpareKeycodes::contains(uint8_t keycode) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == keycode; });
}

void SpareKeycodes::forget(uint8_t keycode) {
  for (auto& s : slots_) {
    if (s.keycode == keycode) s.keysym = 0;
  }
}

void SpareKeycodes::remove(uint8_t keycode) {
  std::erase_if(slots_, [&](const Slot& s) { return s.keycode == keycode; });
}

std::vector<std::pair<uint8_t, uint32_t>> SpareKeycodes::bindings() const {
  std::vector<std::pair<uint8_t, uint32_t>> out;
  for (const auto& s : slots_) out.emplace_back(s.keycode, s.keysym);
  return out;
}

std::vector<uint8_t> SpareKeycodes::take_settled(Clock::time_point now) {
  std::vector<uint8_t> out;
  for (auto& s : slots_) {
    if (s.keysym && *s.last_use + kSettle <= now) {
      s.keysym = 0;
      out.push_back(s.keycode);
    }
  }
  return out;
}

std::optional<SpareKeycodes::Clock::time_point> SpareKeycodes::next_settle() const {
  std::optional<Clock::time_point> next;
  for (const auto& s : slots_) {
    if (s.keysym && (!next || *s.last_use + kSettle < *next)) next = *s.last_use + kSettle;
  }
  return next;
}

}  // namespace tavik::platform
