#pragma once
// The typed store of shared state that the front-end commands receive: one
// value per type, registered once and shared from then on.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tavik {

class ManagedState {
 public:
  // False when a value of this type is already registered; the old one stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  // The registered value, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tavik
