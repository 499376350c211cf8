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

class Typer {
 public:
  virtual ~Typer() = default;
  // Types text into the focused application; calls wait() before each
  // character so that nothing is typed while the push-to-talk key is held.
  virtual Result<void, TypeError> type_text(std::string_view text, const std::function<void()>& wait) = 0;
};

using TyperFactory = std::function<Result<std::unique_ptr<Typer>, TypeError>()>;

}  // namespace tavik
