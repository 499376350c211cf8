#include "platform/linux/spare_keycodes.h"

#include <algorithm>

namespace tavik::platform {

SpareKeycodes::SpareKeycodes(std::vector<uint8_t> keycodes) {
  for (uint8_t k : keycodes) slots_.push_back({k});
}

bool SpareKeycodes::contains(uint8_t keycode) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == keycode; });
}

std::optional<uint8_t> SpareKeycodes::find(uint32_t sym) const {
  if (!sym) return std::nullopt;
  for (const auto& s : slots_) {
    if (s.syms[0] == sym || s.syms[1] == sym) return s.keycode;
  }
  return std::nullopt;
}

std::vector<SpareKeycodes::Binding> SpareKeycodes::plan(std::span<const Wanted> wanted) const {
  std::vector<bool> kept(slots_.size(), false);
  size_t kept_count = 0, cased = 0, uncased = 0;
  std::vector<Wanted> to_place;
  auto slots_needed = [&](size_t k, size_t c, size_t u) { return k + c + (u + 1) / 2; };
  for (const Wanted& w : wanted) {
    auto at = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.syms[0] == w.sym || s.syms[1] == w.sym; });
    if (at != slots_.end()) {
      size_t i = static_cast<size_t>(at - slots_.begin());
      if (kept[i]) continue;
      if (slots_needed(kept_count + 1, cased, uncased) > slots_.size()) break;
      kept[i] = true;
      ++kept_count;
      continue;
    }
    bool has_case = w.upper != 0;
    if (slots_needed(kept_count, cased + has_case, uncased + !has_case) > slots_.size()) break;
    (has_case ? cased : uncased) += 1;
    to_place.push_back(w);
  }
  // Never bound first, then the longest idle.
  std::vector<size_t> free;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!kept[i]) free.push_back(i);
  }
  std::stable_sort(free.begin(), free.end(), [&](size_t a, size_t b) {
    bool bound_a = bound_any(slots_[a]), bound_b = bound_any(slots_[b]);
    if (bound_a != bound_b) return !bound_a;
    return slots_[a].last_use < slots_[b].last_use;
  });
  std::vector<std::array<uint32_t, 2>> next(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) next[i] = slots_[i].syms;
  size_t next_free = 0;
  std::optional<size_t> half_open;  // a slot with only its first level taken
  for (const Wanted& w : to_place) {
    if (!w.upper && half_open) {
      next[*half_open][1] = w.sym;
      half_open.reset();
      continue;
    }
    size_t i = free[next_free++];
    next[i] = w.upper ? std::array<uint32_t, 2>{w.sym, w.upper} : std::array<uint32_t, 2>{w.sym, 0};
    if (!w.upper) half_open = i;
  }
  std::vector<Binding> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (next[i] != slots_[i].syms) out.push_back({slots_[i].keycode, next[i]});
  }
  return out;
}

void SpareKeycodes::bound(const Binding& binding, Clock::time_point now) {
  for (auto& s : slots_) {
    if (s.keycode != binding.keycode) continue;
    s.syms = binding.syms;
    s.last_use = now;
    s.unread = false;
  }
}

void SpareKeycodes::pressed(uint8_t keycode, Clock::time_point now) {
  for (auto& s : slots_) {
    if (s.keycode != keycode) continue;
    s.last_use = std::max(s.last_use, now);
    s.unread = true;
  }
}

bool SpareKeycodes::unread(std::span<const Binding> changes) const {
  return std::any_of(changes.begin(), changes.end(), [&](const Binding& b) {
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == b.keycode && s.unread; });
  });
}

std::optional<SpareKeycodes::Clock::time_point> SpareKeycodes::last_press(std::span<const Binding> changes) const {
  std::optional<Clock::time_point> last;
  for (const auto& b : changes) {
    for (const auto& s : slots_) {
      if (s.keycode == b.keycode && s.unread && (!last || s.last_use > *last)) last = s.last_use;
    }
  }
  return last;
}

void SpareKeycodes::all_read() {
  for (auto& s : slots_) s.unread = false;
}

void SpareKeycodes::forget(uint8_t keycode) {
  for (auto& s : slots_) {
    if (s.keycode == keycode) s.syms = {0, 0};
  }
}

void SpareKeycodes::remove(uint8_t keycode) {
  std::erase_if(slots_, [&](const Slot& s) { return s.keycode == keycode; });
}

std::vector<SpareKeycodes::Binding> SpareKeycodes::bindings() const {
  std::vector<Binding> out;
  for (const auto& s : slots_) out.push_back({s.keycode, s.syms});
  return out;
}

std::vector<SpareKeycodes::Binding> SpareKeycodes::settling(Clock::time_point now) const {
  std::vector<Binding> out;
  for (const auto& s : slots_) {
    if (bound_any(s) && s.last_use + kSettle <= now) out.push_back({s.keycode, s.syms});
  }
  return out;
}

std::vector<uint8_t> SpareKeycodes::take_settled(Clock::time_point now) {
  std::vector<uint8_t> out;
  for (auto& s : slots_) {
    if (bound_any(s) && s.last_use + kSettle <= now) {
      s.syms = {0, 0};
      out.push_back(s.keycode);
    }
  }
  return out;
}

std::optional<SpareKeycodes::Clock::time_point> SpareKeycodes::next_settle() const {
  std::optional<Clock::time_point> next;
  for (const auto& s : slots_) {
    if (bound_any(s) && (!next || s.last_use + kSettle < *next)) next = s.last_use + kSettle;
  }
  return next;
}

}  // namespace tavik::platform
