#pragma once
// The dictation status.

#include <string>
#include <variant>

namespace tavik {

struct EngineState {
  struct Idle {};
  struct Listening {};
  struct Transcribing {};
  struct Error {
    std::string message;
  };
  std::variant<Idle, Listening, Transcribing, Error> kind;

  static EngineState idle() { return {Idle{}}; }
  static EngineState listening() { return {Listening{}}; }
  static EngineState transcribing() { return {Transcribing{}}; }
  static EngineState error(std::string message) { return {Error{std::move(message)}}; }

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
  // "idle", "listening", "transcribing" or "error".
  const char* name() const {
    static constexpr const char* kNames[] = {"idle", "listening", "transcribing", "error"};
    return kNames[kind.index()];
  }
  // Only for the error state; empty otherwise.
  const std::string& message() const {
    static const std::string kEmpty;
    auto* e = std::get_if<Error>(&kind);
    return e ? e->message : kEmpty;
  }
  // Plain structural equality. The engine's change detection treats every
  // Error as a change on top of this.
  bool operator==(const EngineState& o) const { return kind.index() == o.kind.index() && message() == o.message(); }
};

}  // namespace tavik
