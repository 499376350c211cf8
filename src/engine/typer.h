#pragma once
// The typist as the worker sees it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

namespace tavik {

struct TypeError {
  struct NoPermission {};
  struct Failed {
    std::string text;
  };
  struct Unsupported {};
  std::variant<NoPermission, Failed, Unsupported> kind;

  static TypeError failed(std::string text) { return {Failed{std::move(text)}}; }

  std::string describe() const {
    struct V {
      std::string operator()(const NoPermission&) const { return "no permission to type (run the one-time setup)"; }
      std::string operator()(const Failed& f) const { return "typing failed: " + f.text; }
      std::string operator()(const Unsupported&) const { return "typing is not supported on this platform yet"; }
    };
    return std::visit(V{}, kind);
  }
};

// What typing waits for; the worker fills both from the engine, and an
// empty one does not wait.
struct TypingWaits {
  // Called before each character: returns once no recording runs.
  std::function<void()> recording_over;
  // Called when the system held a character back for a held modifier: while
  // the push-to-talk key is down, waits for its release and returns true;
  // returns false at once when it is up.
  std::function<bool()> hotkey_release;
};

class Typer {
 public:
  virtual ~Typer() = default;
  // Types text into the focused application, waiting as `waits` says so
  // that nothing is typed while a recording runs.
  virtual Result<void, TypeError> type_text(std::string_view text, const TypingWaits& waits) = 0;
};

using TyperFactory = std::function<Result<std::unique_ptr<Typer>, TypeError>()>;

}  // namespace tavik
