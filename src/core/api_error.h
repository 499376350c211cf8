/*
 * Names each kind of failed server request as one alternative of a variant. The static makers
 * build each kind, and is<K>() tests for one. describe maps each kind to the text shown to the
 * user: Message returns its own text as it is, and every other kind has a fixed sentence.
 */
#pragma once
// The outcome of a failed request to the Tavik server, with its user text.

#include <string>
#include <variant>

namespace tavik {

struct ApiError {
  struct Unauthorized {};
  struct Unreachable {};
  struct Busy {};
  struct Message {
    std::string text;
  };
  struct Server {};
  std::variant<Unauthorized, Unreachable, Busy, Message, Server> kind;

  static ApiError unauthorized() { return {Unauthorized{}}; }
  static ApiError unreachable() { return {Unreachable{}}; }
  static ApiError busy() { return {Busy{}}; }
  static ApiError message(std::string text) { return {Message{std::move(text)}}; }
  static ApiError server() { return {Server{}}; }

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }

  // std::visit needs one overload per alternative, so adding a kind without its operator here
  // fails to compile.
  std::string describe() const {
    struct V {
      std::string operator()(const Unauthorized&) const { return "Sign in to Tavik first."; }
      std::string operator()(const Unreachable&) const {
        return "Can't reach the Tavik server. Check your connection and try again.";
      }
      std::string operator()(const Busy&) const { return "Tavik is busy. Try again in a moment."; }
      std::string operator()(const Message& m) const { return m.text; }
      std::string operator()(const Server&) const { return "Something went wrong on the Tavik server."; }
    };
    return std::visit(V{}, kind);
  }
};

}  // namespace tavik
