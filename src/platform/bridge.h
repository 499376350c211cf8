#pragma once
// What travels over the page bridge: one invocation from a page and its one
// reply. The shell builds invocations on the main thread; the reply may be
// given from any thread.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"

namespace tavik {

// Resolves the page's promise with a JSON value or rejects it with a plain
// text. Used once; a reply dropped unused rejects the call, so a page never
// waits for an answer that cannot come.
class Reply {
 public:
  using Sink = std::function<void(Result<JsonValue, std::string>)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& o) noexcept : sink_(std::exchange(o.sink_, nullptr)) {}
  Reply& operator=(Reply&& o) noexcept {
    if (this != &o) {
      drop();
      sink_ = std::exchange(o.sink_, nullptr);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  void resolve(JsonValue value) { send(std::move(value)); }
  void reject(std::string text) { send(Err(std::move(text))); }
  void send(Result<JsonValue, std::string> outcome) {
    if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(outcome));
  }
  bool pending() const { return sink_ != nullptr; }

 private:
  void drop() {
    if (sink_) send(Err(std::string("the command ended without an answer")));
  }
  Sink sink_;
};

struct Invocation {
  std::string command;
  JsonValue args;                             // the argument object as sent
  std::optional<std::vector<uint8_t>> bytes;  // set when the page sent raw bytes instead of JSON
  std::string window_label;
  std::string webview_label;
  bool own_page = false;  // the calling page is one of the program's own (our scheme and origin)
  Reply reply;
};

// Receives every invocation, on the main thread; must not block.
using InvokeHandler = std::function<void(Invocation)>;

}  // namespace tavik
