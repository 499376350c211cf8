#pragma once
// Errors are values: every fallible operation returns a Result whose error
// carries the user-facing text (its describe()).

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavik {
// clang-format 14 cannot lay out the requires clauses as written.
// clang-format off

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F>
  Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F>
  Result(Err<F> err) : e_(E(std::move(err.error))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & { assert(!ok()); return *e_; }
  const E& error() const& { assert(!ok()); return *e_; }
  E&& error() && { assert(!ok()); return std::move(*e_); }

 private:
  std::optional<E> e_;
};

// clang-format on
}  // namespace tavik
